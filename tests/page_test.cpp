/*
 * The page PM_VIEW writes into its folder, index.html, as a browser shows it:
 * headless Chromium renders it, and the test looks at the pixels and at the
 * document it made.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "support.h"

/* A screenshot as rows of pixels: true for a dark one. */
struct screenshot {
	int width = 0, height = 0;
	std::vector<bool> dark;
	bool at(int x, int y) const { return dark[(size_t)y * (size_t)width + (size_t)x]; }
};

/* The PPM (P6, maximum 255) that pngtopnm makes of a PNG; empty when it is none. */
static screenshot
read_ppm(const std::string &bytes)
{
	screenshot shot;
	int max = 0, used = 0;
	if (sscanf(bytes.c_str(), "P6 %d %d %d%n", &shot.width, &shot.height, &max, &used) != 3 || max != 255)
		return screenshot();
	size_t at = (size_t)used + 1;
	if (bytes.size() < at + (size_t)shot.width * (size_t)shot.height * 3)
		return screenshot();
	for (size_t i = 0; i < (size_t)shot.width * (size_t)shot.height; i++, at += 3) {
		int sum =
		    (unsigned char)bytes[at] + (unsigned char)bytes[at + 1] + (unsigned char)bytes[at + 2];
		shot.dark.push_back(sum < 3 * 64);
	}
	return shot;
}

/* How many blocks of exactly width x height dark pixels, with light around them, the screenshot shows. */
static int
dark_blocks(const screenshot &shot, int width, int height)
{
	int blocks = 0;
	for (int y = 1; y + height < shot.height; y++) {
		for (int x = 1; x + width < shot.width; x++) {
			if (!shot.at(x, y) || shot.at(x - 1, y) || shot.at(x, y - 1))
				continue;
			bool block = !shot.at(x + width, y) && !shot.at(x, y + height);
			for (int row = y; block && row < y + height; row++)
				for (int column = x; block && column < x + width; column++)
					block = shot.at(column, row);
			blocks += block;
		}
	}
	return blocks;
}

/* Chromium run headless on the page, as a browser without a profile, network or sandbox (as root). */
static std::string
chromium(const std::string &browser, const std::string &profile, const std::string &what,
    const std::string &page)
{
	std::string command = "'" + browser +
	    "' --headless --disable-gpu --no-first-run --disable-background-networking"
	    " --disable-component-update --disable-sync --user-data-dir='" +
	    profile + "' --window-size=1400,900 " + what;
	if (running_as_root())
		command += " --no-sandbox";
	return command_output(command + " 'file://" + page + "' 2> /dev/null");
}

TEST(Page, ShowsEveryEntryInMenuOrderWithItsPictureAndItsCommandAsText)
{
	SKIP_WITHOUT_POSIX("Headless Chromium");
	const std::string browser =
	    command_output("command -v chromium chromium-browser | head -n 1 | tr -d '\\n'");
	if (browser.empty() || system_tool("pngtopnm").path.empty())
		GTEST_SKIP() << "needs chromium and pngtopnm (Debian packages chromium, netpbm)";
	temp_dir dir;
	const std::string markup = "<script>document.title='x'</script> & \"q\" <b>";
	const std::string menu = menu_file("HOME", raster_of([](int x, int y) { return (x + y) % 9 == 0; })) +
	    menu_entry(markup, std::string(400, '\xFF')) +
	    menu_entry("\x01\xE9 C:\\APPS", std::string(400, '\0'));
	write_file(dir / "MENU.G", menu);
	run_result result = run_tool(viewer, { dir / "MENU.G", dir / "parts" });
	ASSERT_EQ(result.status, 0) << result.err;

	/* Entries in order, commands as text, and nothing but the folder's own pictures. */
	const std::string page = read_file(dir / "parts/index.html");
	const size_t first = page.find("src=\"entry-001.bmp\""), second = page.find("src=\"entry-002.bmp\""),
		     third = page.find("src=\"entry-003.bmp\"");
	ASSERT_NE(third, std::string::npos) << page;
	EXPECT_LT(first, second);
	EXPECT_LT(second, third);
	EXPECT_NE(page.find("Entry 2 at offset 421"), std::string::npos) << page;
	EXPECT_NE(
	    page.find(
		"&lt;script&gt;document.title=&#39;x&#39;&lt;/script&gt; &amp; &quot;q&quot; &lt;b&gt;"),
	    std::string::npos)
	    << page;
	EXPECT_NE(page.find("\\x01\\xE9 C:\\APPS"), std::string::npos) << page;
	EXPECT_EQ(page.find("<script"), std::string::npos);
	EXPECT_EQ(page.find("//"), std::string::npos) << "a reference to elsewhere";
	EXPECT_NE(page.find("image-rendering: pixelated"), std::string::npos);

	/* As the browser made it: the command is a text, no element. */
	const std::string document =
	    chromium(browser, dir / "profile", "--dump-dom", dir / "parts/index.html");
	EXPECT_NE(document.find("&lt;script&gt;document.title='x'&lt;/script&gt; &amp; \"q\" &lt;b&gt;"),
	    std::string::npos)
	    << document;
	EXPECT_EQ(document.find("<script"), std::string::npos) << document;
	EXPECT_NE(document.find("<title>PELMORA menu</title>"), std::string::npos) << document;

	/* As it shows: the all-dark picture is one dark block of 320 x 160 (4 x 4 a pixel), no other. */
	chromium(browser, dir / "profile", "--screenshot='" + dir / "shot.png" + "'",
	    dir / "parts/index.html");
	const screenshot shot = read_ppm(command_output("pngtopnm '" + dir / "shot.png" + "'"));
	ASSERT_GT(shot.width, 0) << "no screenshot";
	EXPECT_EQ(dark_blocks(shot, 320, 160), 1);
}
