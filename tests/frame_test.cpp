/* The frame's routines that a program's run ends through. */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "frame.h"
#include "support.h"

TEST(Frame, OutputThatFailedAnywhereIsNotReportedWritten)
{
	SKIP_WITHOUT_POSIX("A stream that fails to write (fopencookie)");
	/*
	 * Unbuffered, each piece is a write of its own; buffered, the pieces
	 * reach the stream in the one write of close_output's flush.
	 */
	struct {
		const char *what;
		bool buffered;
		int failing_write;
		bool close_fails;
		bool written;
		std::string reached;
	} cases[] = {
		{ "nothing fails", false, 0, false, true, "PGab" },
		{ "nothing fails, buffered", true, 0, false, true, "PGab" },
		{ "the first write fails and the later ones succeed", false, 1, false, false, "Gab" },
		{ "the flush's write fails", true, 1, false, false, "" },
		{ "the close fails", true, 0, true, false, "PGab" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		FILE *file = test_writer(c.failing_write, c.close_fails);
		ASSERT_NE(file, nullptr);
		setvbuf(file, NULL, c.buffered ? _IOFBF : _IONBF, BUFSIZ);
		errno = 0;
		for (const char *piece : { "P", "G", "ab" })
			fputs(piece, file);

		EXPECT_EQ(close_output(file), c.written);
		EXPECT_EQ(errno, c.written ? 0 : EIO);
		EXPECT_EQ(test_writer_bytes(), c.reached);
	}
}
