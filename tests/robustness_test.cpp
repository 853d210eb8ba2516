/*
 * Every picture of the public BMP test suite (-DPELMORA_BMPSUITE), as it stands
 * and with its width and height set to 80 and 40, goes through BMP2PM: each
 * run ends with a menu file of one entry or with one of the converter's
 * messages, and none crashes or hangs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "bmp_builder.h"
#include "support.h"

static const std::set<std::string> converter_messages = {
	"Bmp Data Error!",
	"BMP Size Error!(BMP Size 80x40 Fixed)",
	"Output File Write Error!",
};

static void
expect_clean_run(const std::string &picture, const std::string &what)
{
	temp_dir dir;
	run_options options;
	/* A hang, not a slow start: under Wine on a loaded machine a run can take seconds. */
	options.timeout_seconds = 10;
	run_result result = run_tool(converter, { picture, "SUITE", dir / "out.g" }, options);
	SCOPED_TRACE(what);
	if (result.status == 0) {
		EXPECT_EQ(result.err, "");
		size_t size = read_file(dir / "out.g").size();
		EXPECT_EQ(size, 417u + 5);
		return;
	}
	ASSERT_EQ(result.signal, 0) << "killed by signal " << result.signal << ": " << result.err;
	const size_t ends = 2 * line_end.size();
	ASSERT_GE(result.err.size(), ends) << result.err;
	std::string message = result.err.substr(line_end.size(), result.err.size() - ends);
	EXPECT_EQ(result.err, error_text(message));
	EXPECT_TRUE(converter_messages.count(message)) << result.err;
}

TEST(Robustness, EveryPictureOfTheBmpSuiteEndsCleanly)
{
	const std::filesystem::path suite = BMPSUITE_DIR;
	SKIP_WITHOUT_SUITE(suite, BMPSUITE_REQUIRED, "BMP", "-DPELMORA_BMPSUITE=PATH names its folder");

	int pictures = 0;
	temp_dir patched;
	for (const auto &entry : std::filesystem::recursive_directory_iterator(suite)) {
		if (!entry.is_regular_file() || entry.path().extension() != ".bmp")
			continue;
		pictures++;
		const std::string path = entry.path().string();
		expect_clean_run(path, path);

		std::string bytes = read_file(path);
		if (bytes.size() < 26)
			continue;
		put_le(bytes, 18, 80, 4);
		put_le(bytes, 22, 40, 4);
		const std::string copy = patched / "patched.bmp";
		write_file(copy, bytes);
		expect_clean_run(copy, path + " patched to 80 x 40");
	}
	EXPECT_GT(pictures, 50);
}
