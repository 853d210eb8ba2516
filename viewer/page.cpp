#include "page.h"

#include <cinttypes>

/* text as HTML text: the characters that make markup written as references. */
static std::string
html_text(const std::string &text)
{
	std::string html;

	for (char c : text) {
		switch (c) {
		case '&':
			html += "&amp;";
			break;
		case '<':
			html += "&lt;";
			break;
		case '>':
			html += "&gt;";
			break;
		case '"':
			html += "&quot;";
			break;
		case '\'':
			html += "&#39;";
			break;
		default:
			html += c;
		}
	}
	return html;
}

/*
 * Each pixel is drawn as a sharp 4 x 4 square; every card is as wide as its
 * picture, its command wrapping at any byte, so that no command makes the
 * page wider than a window. The body is a column whose index, written last
 * once the entries are counted, is shown first.
 */
void
begin_page(FILE *page, const char *menu_name)
{
	static const char style[] =
	    "<style>\n"
	    "body { margin: 1em; background: #eee; color: #111; font-family: sans-serif;"
	    " display: flex; flex-direction: column; }\n"
	    "nav { order: -1; margin: 0 0 1em; line-height: 1.6; }\n"
	    "nav a { margin-right: 0.6em; white-space: nowrap; }\n"
	    "ol { display: flex; flex-wrap: wrap; gap: 1em; margin: 0; padding: 0; list-style: none; }\n"
	    "li { width: 320px; padding: 0.5em; background: #fff; border: 1px solid #bbb; }\n"
	    "img { display: block; width: 320px; height: 160px; image-rendering: crisp-edges;"
	    " image-rendering: pixelated; outline: 1px solid #ccc; }\n"
	    "p { margin: 0.4em 0 0; }\n"
	    "code { white-space: pre-wrap; overflow-wrap: anywhere; }\n"
	    "</style>\n";

	fprintf(page,
	    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
	    "<title>%s - PELMORA menu</title>\n",
	    html_text(menu_name).c_str());
	fputs(style, page);
	fputs("</head>\n<body>\n<ol>\n", page);
}

void
add_page_entry(FILE *page, int64_t number, int64_t offset, const std::string &picture, size_t length,
    const std::string &command)
{
	const std::string text = html_text(command);
	const std::string alt = length > 0 ? ", command: " + text : ", empty command";

	fprintf(page,
	    "<li id=\"entry-%" PRId64 "\">"
	    "<img src=\"%s\" alt=\"picture of entry %" PRId64 "%s\" width=\"320\" height=\"160\">"
	    "<p>Entry %" PRId64 " at offset %" PRId64 ": %d byte%s</p><p><code>%s</code></p></li>\n",
	    number, picture.c_str(), number, alt.c_str(), number, offset, (int)length, length == 1 ? "" : "s",
	    text.c_str());
}

/*
 * The index of a menu of more than INDEX_FROM entries: a link to the first
 * entry of each run of step entries, step the least power of ten that makes
 * no more than MOST_LINKS links.
 */
enum { INDEX_FROM = 50, MOST_LINKS = 100 };

static void
write_index(FILE *page, int64_t entries)
{
	int64_t step = 1;
	while (entries > step * MOST_LINKS)
		step *= 10;
	fputs("<nav>Entries:", page);
	for (int64_t first = 1; first <= entries; first += step) {
		int64_t last = entries - first < step ? entries : first + step - 1;
		if (last == first)
			fprintf(page, " <a href=\"#entry-%" PRId64 "\">%" PRId64 "</a>", first, first);
		else
			fprintf(page, " <a href=\"#entry-%" PRId64 "\">%" PRId64 "\u2013%" PRId64 "</a>",
			    first, first, last);
	}
	fputs("</nav>\n", page);
}

void
end_page(FILE *page, int64_t entries, int64_t broken_at)
{
	fprintf(page, "</ol>\n<p>Entries: %" PRId64 "</p>\n", entries);
	if (broken_at >= 0)
		fprintf(page, "<p>Whole up to offset %" PRId64 ", where the menu breaks off</p>\n",
		    broken_at);
	if (entries > INDEX_FROM)
		write_index(page, entries);
	fputs("</body>\n</html>\n", page);
}
