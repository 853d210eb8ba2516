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

/* Each pixel is drawn as a sharp 4 x 4 square. */
void
begin_page(FILE *page)
{
	static const char head[] =
	    "<!DOCTYPE html>\n"
	    "<html lang=\"en\">\n"
	    "<head>\n"
	    "<meta charset=\"utf-8\">\n"
	    "<title>PELMORA menu</title>\n"
	    "<style>\n"
	    "body { margin: 1em; background: #eee; color: #111; font-family: sans-serif; }\n"
	    "ol { display: flex; flex-wrap: wrap; gap: 1em; margin: 0; padding: 0; list-style: none; }\n"
	    "li { padding: 0.5em; background: #fff; border: 1px solid #bbb; }\n"
	    "img { display: block; width: 320px; height: 160px; image-rendering: crisp-edges;"
	    " image-rendering: pixelated; outline: 1px solid #ccc; }\n"
	    "p { margin: 0.4em 0 0; }\n"
	    "code { white-space: pre; }\n"
	    "</style>\n"
	    "</head>\n"
	    "<body>\n"
	    "<ol>\n";

	fputs(head, page);
}

void
add_page_entry(FILE *page, int64_t number, int64_t offset, const std::string &picture,
    const std::string &command)
{
	fprintf(page,
	    "<li><img src=\"%s\" alt=\"picture of entry %" PRId64 "\" width=\"320\" height=\"160\">"
	    "<p>Entry %" PRId64 " at offset %" PRId64 "</p><p><code>%s</code></p></li>\n",
	    picture.c_str(), number, number, offset, html_text(command).c_str());
}

void
end_page(FILE *page, int64_t entries, int64_t broken_at)
{
	fprintf(page, "</ol>\n<p>Entries: %" PRId64 "</p>\n", entries);
	if (broken_at >= 0)
		fprintf(page, "<p>Whole up to offset %" PRId64 ", where the menu breaks off</p>\n",
		    broken_at);
	fputs("</body>\n</html>\n", page);
}
