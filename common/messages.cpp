/*
 * Turns the rows of messages.def into initializers, in the enum's order.
 */
#include "messages.h"

#include <cstddef>

#define MESSAGE(name, text) { text, NULL },
#define NUMBERED_MESSAGE(name, text, after_number) { text, after_number },
const message_row message_rows[MESSAGE_COUNT] = {
#include "messages.def"
};
