#include "support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

started_program
start_program(const std::string &program, const std::vector<std::string> &args,
    const run_options &options)
{
	char out_name[] = "/tmp/pelmora-out-XXXXXX";
	char err_name[] = "/tmp/pelmora-err-XXXXXX";
	int out_fd = mkstemp(out_name);
	int err_fd = mkstemp(err_name);

	pid_t pid = fork();
	if (pid == 0) {
		int null_fd = open("/dev/null", O_RDONLY);
		dup2(null_fd, 0);
		dup2(out_fd, 1);
		dup2(err_fd, 2);
		if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
			_exit(126);
		if (options.file_size_limit >= 0) {
			signal(SIGXFSZ, SIG_IGN);
			struct rlimit limit;
			limit.rlim_cur = limit.rlim_max = (rlim_t)options.file_size_limit;
			setrlimit(RLIMIT_FSIZE, &limit);
		}
		if (options.timeout_seconds > 0)
			alarm(options.timeout_seconds);
		std::vector<char *> argv;
		argv.push_back(const_cast<char *>(program.c_str()));
		for (const std::string &arg : args)
			argv.push_back(const_cast<char *>(arg.c_str()));
		argv.push_back(nullptr);
		execv(program.c_str(), argv.data());
		_exit(127);
	}
	close(out_fd);
	close(err_fd);
	return started_program{ pid, out_name, err_name };
}

run_result
wait_program(const started_program &started)
{
	int wstatus = 0;
	waitpid(started.pid, &wstatus, 0);

	run_result result;
	result.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
	result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + result.signal;
	result.out = read_file(started.out_name);
	result.err = read_file(started.err_name);
	unlink(started.out_name.c_str());
	unlink(started.err_name.c_str());
	return result;
}

run_result
run_program(const std::string &program, const std::vector<std::string> &args,
    const run_options &options)
{
	return wait_program(start_program(program, args, options));
}

temp_dir::temp_dir()
{
	char name[] = "/tmp/pelmora-test-XXXXXX";
	path = mkdtemp(name);
}

temp_dir::~temp_dir()
{
	std::error_code ec;
	std::filesystem::remove_all(path, ec);
}

std::string
read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream bytes;
	bytes << in.rdbuf();
	return bytes.str();
}

void
write_file(const std::string &path, const std::string &bytes)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(bytes.data(), (std::streamsize)bytes.size());
}

bool
file_exists(const std::string &path)
{
	std::error_code ec;
	return std::filesystem::exists(path, ec);
}

std::string
banner_line(const std::string &format_head)
{
	return format_head + " Version 1.00 (C) The PELMORA menu tools project\n";
}

const std::string converter_banner = banner_line("BMP to PELMORA MENU.G Convert Tool");
const std::string appender_banner = banner_line("PELMORA MENU.G Add Tool");
const std::string convert_end = "Convert End!\n";

std::string
error_text(const std::string &message)
{
	return "\n" + message + "\n";
}

void
expect_run_success(const run_result &result, const std::string &banner)
{
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.out, banner + convert_end);
	EXPECT_EQ(result.err, "");
}

void
expect_run_failure(const run_result &result, const std::string &banner, int status,
    const std::string &message)
{
	EXPECT_EQ(result.status, status);
	EXPECT_EQ(result.out, banner);
	EXPECT_EQ(result.err, error_text(message));
}

std::string
menu_entry(const std::string &command, const std::string &raster)
{
	std::string entry = "P";
	entry += '\0';
	entry += (char)(command.size() + 1);
	entry += command;
	entry += '\0';
	entry += std::string("G\x50\x00\x28\x00", 5);
	return entry + raster;
}

std::string
menu_file(const std::string &command, const std::string &raster)
{
	return "%%MNUG%%" + menu_entry(command, raster);
}

void
put_le(std::string &bytes, size_t offset, uint64_t value, int size)
{
	for (int i = 0; i < size; i++)
		bytes[offset + i] = (char)(value >> (8 * i) & 0xFF);
}

int
bmp_stride(int bit_count, int width)
{
	return (bit_count * width + 31) / 32 * 4;
}

std::string
make_bmp(const bmp_picture &picture)
{
	std::string info(40, '\0');
	put_le(info, 4, (uint32_t)picture.width, 4);
	put_le(info, 8, (uint32_t)picture.height, 4);
	put_le(info, 12, 1, 2);
	put_le(info, 14, picture.bit_count, 2);
	put_le(info, 16, picture.compression, 4);
	if (picture.info_size > 40)
		info.append(picture.info_size - 40, '\0');
	put_le(info, 0, picture.info_size, 4);

	std::string palette;
	for (uint32_t colour : picture.palette) {
		std::string entry(4, '\0');
		put_le(entry, 0, colour, 4);
		palette += entry;
	}

	int rows = picture.height < 0 ? -picture.height : picture.height;
	int stride = bmp_stride(picture.bit_count, picture.width);
	std::string pixels;
	for (int s = 0; s < rows; s++) {
		int y = picture.height < 0 ? s : rows - 1 - s;
		std::string row(stride, (char)picture.padding);
		if (picture.bit_count <= 8) {
			std::fill(row.begin(), row.begin() + (picture.bit_count * picture.width + 7) / 8, '\0');
			for (int x = 0; x < picture.width; x++) {
				int bit = x * picture.bit_count;
				uint32_t index = picture.pixel(x, y) & ((1u << picture.bit_count) - 1);
				row[bit / 8] = (char)(row[bit / 8] | index << (8 - picture.bit_count - bit % 8));
			}
		} else {
			for (int x = 0; x < picture.width; x++)
				put_le(row, (size_t)x * (picture.bit_count / 8), picture.pixel(x, y),
				    picture.bit_count / 8);
		}
		pixels += row;
	}
	if (!picture.pixel_bytes.empty())
		pixels = picture.pixel_bytes;

	std::string file(14, '\0');
	file[0] = 'B';
	file[1] = 'M';
	size_t header_bytes = 14 + info.size() + palette.size() + picture.extra_header.size();
	put_le(file, 2, header_bytes + pixels.size(), 4);
	put_le(file, 10, picture.off_bits >= 0 ? (uint64_t)picture.off_bits : header_bytes, 4);
	return file + info + palette + picture.extra_header + pixels;
}

std::string
raster_of(const std::function<bool(int x, int y)> &dark)
{
	std::string raster(400, '\0');
	for (int y = 0; y < 40; y++)
		for (int x = 0; x < 80; x++)
			if (dark(x, y))
				raster[y * 10 + x / 8] = (char)(raster[y * 10 + x / 8] | 0x80 >> (x % 8));
	return raster;
}
