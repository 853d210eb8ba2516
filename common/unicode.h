/*
 * UTF-8 and UTF-16 text, as Windows' wide names and a menu list's commands
 * need them. Plain string code, built and tested on every system.
 */
#ifndef PELMORA_UNICODE_H
#define PELMORA_UNICODE_H

#include <cstddef>
#include <string>

/*
 * The length bytes of UTF-8 at text as UTF-16, in *wide. False, *wide then
 * unspecified, for bytes that are no UTF-8: a continuation byte without its
 * lead, a sequence cut short, an overlong form, a code point past U+10FFFF, or
 * a surrogate, unless lone_surrogates: then a surrogate written in three bytes
 * on its own, as a Windows name may hold one, is that surrogate.
 */
bool utf16_of(const char *text, size_t length, bool lone_surrogates, std::u16string *wide);

/* UTF-16 as UTF-8; a surrogate that is not half of a pair is written on its own, in three bytes. */
std::string utf8_of(const char16_t *wide, size_t length);

/* True when the length bytes at text are UTF-8 text, surrogates refused (see utf16_of). */
bool is_utf8(const char *text, size_t length);

#endif
