/*
 * The page PM_VIEW writes into its folder, index.html, as a browser shows it:
 * headless Chromium renders it, and the test looks at the pixels and at the
 * document it made.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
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

/* The Chromium on the path; skips the test without it or pngtopnm. */
#define FIND_BROWSER(browser)                                                                 \
	SKIP_WITHOUT_POSIX("Headless Chromium");                                              \
	const std::string browser =                                                           \
	    command_output("command -v chromium chromium-browser | head -n 1 | tr -d '\\n'"); \
	if (browser.empty() || system_tool("pngtopnm").path.empty())                          \
	GTEST_SKIP() << "needs chromium and pngtopnm (Debian packages chromium, netpbm)"

TEST(Page, ShowsEveryEntryInMenuOrderWithItsPictureAndItsCommandAsText)
{
	FIND_BROWSER(browser);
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
	EXPECT_NE(document.find("<title>" + dir / "MENU.G - PELMORA menu</title>"), std::string::npos)
	    << document;

	/* As it shows: the all-dark picture is one dark block of 320 x 160 (4 x 4 a pixel), no other. */
	chromium(browser, dir / "profile", "--screenshot='" + dir / "shot.png" + "'",
	    dir / "parts/index.html");
	const screenshot shot = read_ppm(command_output("pngtopnm '" + dir / "shot.png" + "'"));
	ASSERT_GT(shot.width, 0) << "no screenshot";
	EXPECT_EQ(dark_blocks(shot, 320, 160), 1);
}

/* The pieces of text between the separators. */
static std::vector<std::string>
pieces(const std::string &text, char separator)
{
	std::vector<std::string> pieces;
	for (size_t at = 0, next; at < text.size(); at = next + 1) {
		next = text.find(separator, at);
		if (next == std::string::npos)
			next = text.size();
		pieces.push_back(text.substr(at, next - at));
	}
	return pieces;
}

/* Text as the DOM dump writes it, its references read back. */
static std::string
dom_text(std::string text)
{
	static const std::pair<const char *, const char *> references[] = { { "&lt;", "<" }, { "&gt;", ">" },
		{ "&quot;", "\"" }, { "&nbsp;", " " }, { "&amp;", "&" } };
	for (const auto &[reference, c] : references)
		for (size_t at; (at = text.find(reference)) != std::string::npos;)
			text.replace(at, strlen(reference), c);
	return text;
}

/*
 * The layout of the page as Chromium makes it in a frame 800 pixels wide, as
 * lines of text that a page of the test's own writes, having looked into
 * the frame (the page itself has no script): "width SCROLL CLIENT" of the
 * page, "title TITLE", "card ID RIGHT SCROLL CLIENT ALT | TEXT" for each
 * card, "index TOP FIRST-CARD-TOP" and "link HREF TEXT FOUND" for each link
 * of the index.
 */
static std::vector<std::string>
page_layout(const std::string &browser, const temp_dir &dir, const std::string &page)
{
	static const char frame[] =
	    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body style=\"margin: 0\">"
	    "<iframe id=\"page\" src=\"PAGE\" style=\"width: 800px; height: 600px; border: 0\"></iframe>"
	    "<pre id=\"report\"></pre><script>\n"
	    "window.onload = function () {\n"
	    "  var d = document.getElementById('page').contentDocument, w = d.documentElement, lines = [];\n"
	    "  lines.push('width ' + w.scrollWidth + ' ' + w.clientWidth);\n"
	    "  lines.push('title ' + d.title);\n"
	    "  d.querySelectorAll('li').forEach(function (li) {\n"
	    "    lines.push('card ' + li.id + ' ' + Math.ceil(li.getBoundingClientRect().right) + ' ' +\n"
	    "      li.scrollWidth + ' ' + li.clientWidth + ' ' + li.querySelector('img').alt + ' | ' +\n"
	    "      li.querySelector('p').textContent);\n"
	    "  });\n"
	    "  var nav = d.querySelector('nav'), first = d.querySelector('li');\n"
	    "  if (nav) {\n"
	    "    lines.push('index ' + nav.getBoundingClientRect().top + ' ' + "
	    "first.getBoundingClientRect().top);\n"
	    "    nav.querySelectorAll('a').forEach(function (a) {\n"
	    "      var id = a.getAttribute('href').substring(1);\n"
	    "      lines.push('link ' + id + ' ' + a.textContent + ' ' + (d.getElementById(id) ? 'found' : "
	    "'missing'));\n"
	    "    });\n"
	    "  }\n"
	    "  document.getElementById('report').textContent = lines.join('\\n');\n"
	    "};\n"
	    "</script></body></html>\n";
	std::string text = frame;
	text.replace(text.find("PAGE"), 4, "file://" + page);
	write_file(dir / "frame.html", text);
	const std::string document = chromium(browser, dir / "profile",
	    "--allow-file-access-from-files --virtual-time-budget=10000 --dump-dom", dir / "frame.html");
	const size_t start = document.find("<pre id=\"report\">"), end = document.find("</pre>");
	if (start == std::string::npos || end == std::string::npos)
		return {};
	return pieces(dom_text(document.substr(start + 17, end - start - 17)), '\n');
}

/* The words of a layout line. */
static std::vector<std::string>
words(const std::string &line)
{
	return pieces(line, ' ');
}

/*
 * Commands that do not fit a card, one that is empty and one of markup, in
 * a window of 800 pixels: each card wraps its command and shows its length,
 * the page is titled with the menu's name and is no wider than the window.
 */
TEST(Page, AnyCommandFitsItsCardInAWindowOf800Pixels)
{
	FIND_BROWSER(browser);
	temp_dir dir;
	const std::string raster = raster_of([](int x, int y) { return (x ^ y) % 5 == 0; });
	const std::string menu = menu_file(std::string(127, '\xFF'), raster) +
	    menu_entry(std::string(127, 'W'), raster) + menu_entry("", raster) +
	    menu_entry("<script>", raster);
	const std::string name = dir / "a&b <menu>.G";
	write_file(name, menu);
	const run_result viewed = run_tool(viewer, { name, dir / "parts" });
	ASSERT_EQ(viewed.status, 0) << viewed.err;
	const std::string page = read_file(dir / "parts/index.html");
	EXPECT_NE(page.find("<title>" + dir / "a&amp;b &lt;menu&gt;.G - PELMORA menu</title>"),
	    std::string::npos)
	    << page;
	EXPECT_EQ(page.find("<script"), std::string::npos);
	EXPECT_EQ(page.find("<nav"), std::string::npos) << "an index for 4 entries";

	const std::vector<std::string> layout = page_layout(browser, dir, dir / "parts/index.html");
	ASSERT_EQ(layout.size(), 6u) << testing::PrintToString(layout);
	const std::vector<std::string> width = words(layout[0]);
	ASSERT_EQ(width.size(), 3u);
	EXPECT_LE(std::stoi(width[1]), std::stoi(width[2])) << "the page is wider than its window";
	EXPECT_LE(std::stoi(width[2]), 800);
	EXPECT_EQ(layout[1], "title " + name + " - PELMORA menu");
	std::string escaped;
	for (int i = 0; i < 127; i++)
		escaped += "\\xFF";
	const std::string expected[] = {
		"entry-1 picture of entry 1, command: " + escaped + " | Entry 1 at offset 8: 127 bytes",
		"entry-2 picture of entry 2, command: " + std::string(127, 'W') +
		    " | Entry 2 at offset 544: 127 bytes",
		"entry-3 picture of entry 3, empty command | Entry 3 at offset 1080: 0 bytes",
		"entry-4 picture of entry 4, command: <script> | Entry 4 at offset 1489: 8 bytes",
	};
	for (size_t i = 0; i < 4; i++) {
		SCOPED_TRACE(layout[2 + i]);
		const std::vector<std::string> card = words(layout[2 + i]);
		ASSERT_GE(card.size(), 5u);
		EXPECT_EQ(card[0], "card");
		EXPECT_LE(std::stoi(card[2]), std::stoi(width[2])) << "a card past the window";
		EXPECT_LE(std::stoi(card[3]), std::stoi(card[4])) << "a command past its card";
		/* The id, then what follows the numbers. */
		size_t at = 0;
		for (int skipped = 0; skipped < 5; skipped++)
			at = layout[2 + i].find(' ', at) + 1;
		EXPECT_EQ(card[1] + " " + layout[2 + i].substr(at), expected[i]);
	}
}

/*
 * A menu of more than 50 entries gets an index at the top of its page: a
 * link to each entry, or to each run of 10 or more, no more than 100 links,
 * each to an anchor the page holds.
 */
TEST(Page, LongMenuGetsAnIndexOfLinksAtTheTop)
{
	FIND_BROWSER(browser);
	const std::string raster = raster_of([](int x, int y) { return x == y; });
	struct {
		int entries;
		int links;		 /* 0: no index */
		std::string first, last; /* the first and the last link, "ID TEXT" */
	} cases[] = {
		{ 50, 0, "", "" },
		{ 51, 51, "entry-1 1", "entry-51 51" },
		{ 1000, 100, "entry-1 1\u201310", "entry-991 991\u20131000" },
		{ 1001, 11, "entry-1 1\u2013100", "entry-1001 1001" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.entries);
		temp_dir dir;
		std::string menu = menu_file("1", raster);
		for (int i = 2; i <= c.entries; i++)
			menu += menu_entry(std::to_string(i), raster);
		write_file(dir / "MENU.G", menu);
		run_options options;
		options.timeout_seconds = 60;
		const run_result viewed = run_tool(viewer, { dir / "MENU.G", dir / "parts" }, options);
		ASSERT_EQ(viewed.status, 0) << viewed.err;

		const std::vector<std::string> layout = page_layout(browser, dir, dir / "parts/index.html");
		ASSERT_GE(layout.size(), 2u + (size_t)c.entries) << testing::PrintToString(layout);
		const std::vector<std::string> width = words(layout[0]);
		EXPECT_LE(std::stoi(width[1]), std::stoi(width[2])) << "the page is wider than its window";
		std::vector<std::string> links;
		for (size_t i = 2 + (size_t)c.entries; i < layout.size(); i++) {
			const std::vector<std::string> line = words(layout[i]);
			if (line[0] == "index") {
				EXPECT_LT(std::stod(line[1]), std::stod(line[2]))
				    << "the index is below the first card";
				continue;
			}
			ASSERT_EQ(line.size(), 4u) << layout[i];
			EXPECT_EQ(line[3], "found") << layout[i];
			links.push_back(line[1] + " " + line[2]);
		}
		ASSERT_EQ(links.size(), (size_t)c.links);
		if (c.links > 0) {
			EXPECT_EQ(links.front(), c.first);
			EXPECT_EQ(links.back(), c.last);
		}
	}
}
