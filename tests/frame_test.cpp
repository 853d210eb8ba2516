/* The frame: the command line every program checks, and the routines that a run ends through. */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "frame.h"
#include "support.h"

/*
 * Too few arguments, or a first one that begins with '-', in a folder where
 * each program would find its input under every name given, "-" included:
 * the usage text, and no file made or changed.
 */
TEST(Frame, UsageFailuresOpenNothing)
{
	const std::string picture = make_bmp(bmp_picture());
	const std::string menu = menu_file("A", raster_of([](int x, int) { return x < 40; }));
	struct {
		const tool &program;
		std::string dash; /* what the file named "-" holds: an input the program takes */
		std::vector<std::vector<std::string>> cases;
	} programs[] = {
		{ converter, picture,
		    { {}, { "pic.bmp" }, { "-" }, { "-", "cmd" }, { "-x", "cmd", "out" } } },
		{ appender, menu, { {}, { "-" }, { "-x" }, { "-", "base" }, { "--help", "base", "more" } } },
		{ viewer, menu, { {}, { "-" }, { "-v", "x" } } },
		{ maker, "pic.bmp A\n",
		    { {}, { "-" }, { "-x" }, { "-", "out.g" }, { "--help", "out.g", "more" } } },
	};
	for (const auto &p : programs) {
		for (const auto &args : p.cases) {
			SCOPED_TRACE(p.program.path + " " + testing::PrintToString(args));
			temp_dir dir;
			write_file(dir / "-", p.dash);
			write_file(dir / "pic.bmp", picture);
			run_options options;
			options.cwd = dir.path;
			expect_failure(run_tool(p.program, args, options), p.program, minus_one_status,
			    p.program.usage);
			EXPECT_EQ(folder_names(dir.path), (std::set<std::string>{ "-", "pic.bmp" }));
			EXPECT_EQ(read_file(dir / "-"), p.dash);
		}
	}
}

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

/*
 * The place fatal_error writes before its message: none, one, one longer than
 * a line of any terminal, written whole, and one ended. The patterns begin
 * where standard error does.
 */
TEST(FrameDeathTest, ErrorPlaceStandsBeforeTheMessage)
{
	const std::string long_place(1500, 'p');
	const std::string start = "^\r?\n";
	struct {
		const char *what;
		std::vector<const char *> places; /* set in turn */
		std::string pattern;
	} cases[] = {
		{ "no place", {}, start + "Same File Error!" },
		{ "a list's line", { "menu.lst:12: a.bmp" },
		    start + "menu\\.lst:12: a\\.bmp: Same File Error!" },
		{ "a long place, whole", { long_place.c_str() }, start + long_place + ": Same File Error!" },
		{ "a place ended", { "menu.lst:12", NULL }, start + "Same File Error!" },
		{ "a shorter place after a longer one", { "menu.lst:12", "m:3" },
		    start + "m:3: Same File Error!" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		auto fail = [&]() {
			for (const char *place : c.places)
				set_error_place(place);
			fail_with(MSG_SAME_FILE, -1);
		};
		EXPECT_EXIT(fail(), exited_with_failure, c.pattern);
	}
}
