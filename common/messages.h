/*
 * The one table of the messages that end a failed run: an enum of their
 * names, and their texts indexed by it, both made from the rows of
 * messages.def, so that adding a message is adding a row there. Programs
 * raise a message through frame.h (fail_with, fatal_error).
 */
#ifndef PELMORA_MESSAGES_H
#define PELMORA_MESSAGES_H

#define MESSAGE(name, text) name,
#define NUMBERED_MESSAGE(name, text, after_number) name,
enum message {
#include "messages.def"
	MESSAGE_COUNT
};
#undef MESSAGE
#undef NUMBERED_MESSAGE

/* A message's text; for a numbered one, the text before its number and the text after it. */
struct message_row {
	const char *text;
	const char *after_number; /* NULL for a message without a number */
};

extern const message_row message_rows[MESSAGE_COUNT];

#endif
