/* The tests' support that is the same on every system. */
#include "support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "frame.h"

// Runs the tools, gathers what they wrote and compares it with expected bytes built here. A run
// goes from start_tool through wait_for_exit to a run_result read from two capture files, which
// the expect functions compare whole with a tool's banner and text. Expected text passes through
// text_lines, so it carries the platform's line ends. line_end has to stay above the tools and
// convert_end: their initializers call text_lines, and objects in one source file are initialized
// in the order they are defined.
const std::string line_end = on_posix ? "\n" : "\r\n";

std::string
text_lines(const std::string &text)
{
	std::string lines;
	for (char c : text) {
		if (c == '\n')
			lines += line_end;
		else
			lines += c;
	}
	return lines;
}

run_result
wait_program(const started_program &started)
{
	// The exit comes first, so that the capture files hold all the program wrote when they are
	// read and removed.
	run_result result = wait_for_exit(started);

	result.out = read_file(started.out_name);
	result.err = read_file(started.err_name);
	// With an error code, a file that cannot be removed raises no exception and leaves the result
	// as it is.
	std::error_code ec;
	std::filesystem::remove(started.out_name, ec);
	std::filesystem::remove(started.err_name, ec);
	return result;
}

run_result
run_tool(const tool &program, const std::vector<std::string> &args, const run_options &options)
{
	return wait_program(start_tool(program, args, options));
}

tool
system_tool(const std::string &name)
{
	// The shell prints nothing for a name it cannot find, which leaves the path empty, the case
	// SKIP_WITHOUT_TOOL tests for.
	std::string path = command_output("command -v '" + name + "' 2> /dev/null");
	while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
		path.pop_back();
	return tool{ path, "", "" };
}

run_result
run_wrapped(const tool &wrapper, const std::vector<std::string> &wrapper_args, const tool &program,
    const std::vector<std::string> &args, run_options options)
{
	std::vector<std::string> all = wrapper_args;
	all.push_back(program.path);
	all.insert(all.end(), args.begin(), args.end());
	// options is this function's own copy, so the added variable does not reach the caller's.
	options.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
	return run_tool(wrapper, all, options);
}

temp_dir::~temp_dir()
{
	std::error_code ec;
	std::filesystem::remove_all(path, ec);
}

std::string
read_file(const std::string &path)
{
	// Binary mode keeps "\r\n" as written. A file that cannot be opened reads as "", the same as
	// an empty one.
	std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
	std::ostringstream bytes;
	bytes << in.rdbuf();
	return bytes.str();
}

void
write_file(const std::string &path, const std::string &bytes)
{
	std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
	out.write(bytes.data(), (std::streamsize)bytes.size());
}

bool
file_exists(const std::string &path)
{
	std::error_code ec;
	return std::filesystem::exists(std::filesystem::u8path(path), ec);
}

/* A program's banner line, from the head it writes before the version. */
static std::string
banner_line(const std::string &format_head)
{
	/* The version as the programs show it: frame.h's one string ("1.00"). */
	return text_lines(format_head + " Version " + tool_version + " (C) The PELMORA menu tools project\n");
}

const tool converter = { BMP2PM_PATH, banner_line("BMP to PELMORA MENU.G Convert Tool"),
	"BMP2PM _InputFile_ _CommandStrings_ [_OutoutFile_]\n" };
const tool appender = { PM_RAVI_PATH, banner_line("PELMORA MENU.G Add Tool"),
	"PM_RAVI _AddFile_ [_BaseFile_]\n" };
const tool viewer = { PM_VIEW_PATH, banner_line("PELMORA MENU.G View Tool"),
	"PM_VIEW _MenuFile_ [_PictureFolder_]\n" };
const tool maker = { PM_MAKE_PATH, banner_line("PELMORA MENU.G Make Tool"),
	"PM_MAKE _ListFile_ [_OutputFile_]\n" };
const std::string convert_end = text_lines("Convert End!\n");

std::string
error_text(const std::string &message)
{
	return text_lines("\n" + message + "\n");
}

void
expect_success(const run_result &result, const tool &program, const std::string &shown)
{
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.out, program.banner + shown + convert_end);
	EXPECT_EQ(result.err, "");
}

void
expect_failure(const run_result &result, const tool &program, int status, const std::string &message,
    const std::string &shown)
{
	EXPECT_EQ(result.status, status);
	EXPECT_EQ(result.out, program.banner + shown);
	EXPECT_EQ(result.err, error_text(message));
}

std::string
menu_entry(const std::string &command, const std::string &raster)
{
	std::string entry = "P";
	entry += '\0';
	// The length byte counts the command and its closing zero: 6 for "SUITE". With a raster of 400
	// bytes the entry is 3 + 6 + 5 + 400 = 414 bytes long, which is the length byte + 408.
	entry += (char)(command.size() + 1);
	entry += command;
	entry += '\0';
	// 80 and 40, each in two bytes with the low one first. The explicit length of 5 is needed
	// because the literal holds zero bytes, at the first of which the string would otherwise end.
	entry += std::string("G\x50\x00\x28\x00", 5);
	return entry + raster;
}

std::string
menu_file(const std::string &command, const std::string &raster)
{
	return "%%MNUG%%" + menu_entry(command, raster);
}

std::string
large_add_file(const std::string &name, size_t size, const std::string &raster)
{
	std::string add = "%%MNUG%%";
	char number[16];
	// The size is tested before each entry is added, so the result reaches size and passes it by
	// less than one entry.
	for (int i = 0; add.size() < size; i++) {
		snprintf(number, sizeof number, " %06d", i);
		add += menu_entry(name + number, raster);
	}
	return add;
}

std::set<std::string>
folder_names(const std::string &folder, const std::string &suffix)
{
	std::set<std::string> names;
	for (const auto &item : std::filesystem::directory_iterator(std::filesystem::u8path(folder))) {
		const std::string name = item.path().filename().u8string();
		// The length test keeps the unsigned subtraction below from wrapping on names shorter than
		// the suffix.
		if (name.size() >= suffix.size() &&
		    name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
			names.insert(name);
	}
	return names;
}

std::map<std::string, std::string>
folder_contents(const std::string &folder)
{
	std::map<std::string, std::string> contents;
	for (const auto &item : std::filesystem::directory_iterator(std::filesystem::u8path(folder))) {
		const std::string name = item.path().filename().u8string();
		// Links are tested first because is_directory follows them and would report a link to a
		// folder as the folder itself.
		if (item.is_symlink())
			contents[name] =
			    "(link to " + std::filesystem::read_symlink(item.path()).u8string() + ")";
		else if (item.is_directory())
			contents[name] = "(folder)";
		else
			contents[name] = read_file(folder + "/" + name);
	}
	return contents;
}

void
expect_whole_take_apart(const std::string &folder, const std::string &menu)
{
	/* The menu's entries: each is its length byte + 408 bytes long. */
	std::vector<std::string> entries;
	// Entries start after the 8 bytes of "%%MNUG%%"; the bound makes sure that the length byte can
	// be read.
	for (size_t offset = 8; offset + 3 <= menu.size();) {
		// Without the cast, a length byte above 127 could count as negative where char is signed.
		size_t size = (unsigned char)menu[offset + 2] + 408u;
		entries.push_back(menu.substr(offset, size));
		offset += size;
	}
	std::map<std::string, std::string> contents = folder_contents(folder);
	std::string list = contents["menu.lst"];
	contents.erase("menu.lst");
	/* The page, where the run finished it, is whole. */
	std::string page = contents.count("index.html") ? contents["index.html"] : "";
	contents.erase("index.html");
	size_t number = 0;
	// Only lines that end in a newline are taken here; a cut last line is caught after the loop.
	for (size_t start = 0, end; (end = list.find('\n', start)) != std::string::npos; start = end + 1) {
		std::string line = list.substr(start, end - start);
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		if (line.empty() || line[0] == '#')
			continue;
		SCOPED_TRACE(line);
		const std::string bmp = line.substr(0, line.find(' '));
		ASSERT_GE(bmp.size(), 4u);
		const std::string stem = bmp.substr(0, bmp.size() - 4);
		// Stops before an index past the last entry. A list with fewer lines than the menu has
		// entries passes.
		ASSERT_LT(number, entries.size());
		const std::string &entry = entries[number++];
		// Indexing the map gives "" for a missing file, so its absence fails the comparison.
		EXPECT_EQ(contents[stem + ".g"], "%%MNUG%%" + entry);
		// The raster is the entry's last 400 bytes: 80 x 40 pixels at 8 to a byte.
		EXPECT_EQ(contents[stem + ".pbm"], "P4\n80 40\n" + entry.substr(entry.size() - 400));
		// 62 bytes of headers and palette, then 40 rows of 10 bytes, each padded to 12: 62 + 480 =
		// 542.
		EXPECT_EQ(contents[bmp].size(), 542u);
		// What a line has accounted for is taken out, so whatever is left at the end was named by
		// none.
		for (const char *suffix : { ".g", ".pbm", ".bmp" })
			contents.erase(stem + suffix);
	}
	EXPECT_EQ(list.empty() || list.back() == '\n', true) << "a line of the list is cut";
	if (!page.empty()) {
		/* A card for each entry, anchored by its number, in order. */
		size_t items = 0;
		for (size_t at = page.find("<li"); at != std::string::npos; at = page.find("<li", at + 1)) {
			const std::string card = "<li id=\"entry-" + std::to_string(++items) + "\">";
			EXPECT_EQ(page.substr(at, card.size()), card);
		}
		EXPECT_EQ(items, number) << page;
		EXPECT_EQ(page.substr(page.size() - 8), "</html>\n") << page;
	}
	for (const auto &[name, bytes] : contents)
		ADD_FAILURE() << folder << "/" << name << " is named by no line of the list (" << bytes.size()
			      << " bytes)";
}
