// The serial link's parts that need no port: the line reader fed every way
// a port may split and spoil the device's bytes, the request escapes, the
// choice of port, and the Linux port list read from a fake sysfs tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "device_commands.h"
#include "line/line_format.h"
#include "line_input.h"
#include "serial/line_reader.h"
#include "serial/link.h"
#include "serial/port_errors.h"
#include "serial/serial_port.h"
#include "serial/windows_device_ids.h"
#include "tool_error.h"

namespace {

namespace fs = std::filesystem;
using kavro_sp::ToolError;
using kavro_sp::serial::PortInfo;
using kavro_sp::serial::SettingsLineReader;

// A valid line whose digits are not all alike, so a byte out of place shows.
std::string valid_line() {
  // The step of 7 shares no factor with 16, so the digits run 0, 7, E, 5, C and on through all
  // sixteen before they repeat, and no two neighbours are equal. A reader that drops, doubles or
  // swaps neighbouring bytes therefore gives a different line.
  std::string line(kavro::kLinePrefix);
  for (std::size_t i = 0; i < kavro::kLineDigits; ++i) line += "0123456789ABCDEF"[(i * 7) % 16];
  return line;
}

// A line of 547 characters becomes 549 bytes with CR LF. Most byte counts expected below are sums
// built on that figure.
std::string with_end(const std::string& line) { return line + std::string(kavro::kLineEnd); }

// One stream and all that the reader must report once it is fed. The counters are separate views,
// not a partition: a refused line counts as one skipped line and its bytes count as junk as well.
struct ReaderCase {
  // Holds __LINE__ of the row, so a failure in the shared loop points at the table entry and not
  // only at the loop.
  int line;
  const char* name;
  // Each element is one feed() call, so the breaks between elements are part of the case.
  std::vector<std::string> chunks;
  std::vector<std::string> lines;  // taken, in order
  // Line ends count too: the refused line of 500 characters gives 500 + 2 = 502. Bytes of a short
  // run still waiting for its line end are not in it: "hello\r\n" then two loose bytes gives 7
  // here, while the description speaks of 9 bytes.
  std::size_t junk_bytes;
  std::size_t skipped_lines;
  // Characters of a settings line that has begun but not ended. They stay out of junk_bytes, since
  // the rest may still arrive: "x\n" and 200 characters give 2 junk and 200 partial, 202 in all.
  std::size_t partial_characters;
  const char* arrivals;  // describe_arrivals(), when nothing was taken
};

std::vector<ReaderCase> reader_cases() {
  const std::string good = valid_line();
  std::string damaged = good;
  // Index 103 lies past the three characters of the prefix, and the length is unchanged, so the
  // non-hexadecimal digit is the only reason to refuse this line.
  damaged[103] = 'G';
  return {
      {__LINE__, "nothing", {}, {}, 0, 0, 0, "nothing arrived at all"},
      {__LINE__, "one line, CR LF", {with_end(good)}, {good}, 0, 0, 0, ""},
      {__LINE__, "one line, LF only", {good + "\n"}, {good}, 0, 0, 0, ""},
      {__LINE__, "junk lines before", {std::string("boot\r\n\xFF\x00ok\n", 10), with_end(good)}, {good}, 10, 0, 0, ""},
      {__LINE__, "noise before the prefix on the line", {"\x7F> " + with_end(good)}, {good}, 3, 0, 0, ""},
      {__LINE__, "a line cut off by a restarted one", {good.substr(0, 100), with_end(good)}, {good}, 100, 0, 0, ""},
      {__LINE__, "a damaged line, then a good one", {with_end(damaged), with_end(good)}, {good}, 549, 1, 0, ""},
      {__LINE__, "two lines", {with_end(good) + with_end(good)}, {good, good}, 0, 0, 0, ""},
      {__LINE__,
       "too short",
       {with_end(good.substr(0, 500))},
       {},
       502,
       1,
       0,
       "1 line beginning with \"SP#\" arrived, none a valid settings line; 502 bytes in all"},
      {__LINE__,
       "too long",
       {with_end(good + "00")},
       {},
       551,
       1,
       0,
       "1 line beginning with \"SP#\" arrived, none a valid settings line; 551 bytes in all"},
      {__LINE__, "junk only", {"hello\r\n", "\x01\x02"}, {}, 7, 0, 0, "only junk arrived (9 bytes, no settings line)"},
      {__LINE__,
       "partial line at the end",
       {"x\n", good.substr(0, 200)},
       {},
       2,
       0,
       200,
       "a partial settings line arrived (200 characters of 547); 202 bytes in all"},
      {__LINE__,
       "no line end ever",
       {std::string(SettingsLineReader::kLongestLine + 1, 'A'), with_end(good)},
       {good},
       SettingsLineReader::kLongestLine + 1,
       0,
       0,
       ""},
  };
}

TEST(SettingsLineReader, Cases) {
  for (const ReaderCase& c : reader_cases()) {
    SCOPED_TRACE(testing::Message() << "case at line " << c.line << ": " << c.name);
    SettingsLineReader reader;
    // All chunks go in before any line is taken, so the reader must queue finished lines; the "two
    // lines" row depends on it.
    for (const std::string& chunk : c.chunks) reader.feed(chunk);
    std::vector<std::string> taken;
    while (std::optional<std::string> line = reader.take_line()) taken.push_back(*line);
    EXPECT_EQ(taken, c.lines);
    EXPECT_EQ(reader.junk_bytes(), c.junk_bytes);
    EXPECT_EQ(reader.skipped_line_count(), c.skipped_lines);
    EXPECT_EQ(reader.partial_line_characters(), c.partial_characters);
    // The description is compared only for rows that expect no line; the empty text in the other
    // rows is not read.
    if (c.lines.empty()) {
      EXPECT_EQ(reader.describe_arrivals(), c.arrivals);
    }
  }
}

// The port decides where its chunks end: every split into two and three
// pieces, and byte by byte, gives the same line and the same count.
TEST(SettingsLineReader, EverySplitGivesTheSameLine) {
  const std::string good = valid_line();
  // The explicit length 8 keeps the zero byte, at which a plain C string would end. It is also the
  // junk count expected below: four letters, CR, LF and two noise bytes.
  const std::string stream = std::string("junk\r\n\x00\xFF", 8) + with_end(good);
  for (std::size_t first = 0; first <= stream.size(); ++first) {
    // Starting at second == first makes the middle piece empty, which is the split into two. The
    // step of 37 samples the three-piece splits to keep the number of runs down. Both bounds
    // include the stream's size, so empty last pieces are fed as well.
    for (std::size_t second = first; second <= stream.size(); second += 37) {
      // A new reader for each split, because its counters add up over everything it has been fed.
      SettingsLineReader reader;
      reader.feed(std::string_view(stream).substr(0, first));
      reader.feed(std::string_view(stream).substr(first, second - first));
      reader.feed(std::string_view(stream).substr(second));
      ASSERT_EQ(reader.take_line(), good) << "split at " << first << " and " << second;
      ASSERT_EQ(reader.junk_bytes(), 8u) << "split at " << first << " and " << second;
    }
  }
  SettingsLineReader bytewise;
  // The view covers a loop variable that is gone after the call, so this also needs feed() to copy
  // what it keeps.
  for (const char byte : stream) bytewise.feed(std::string_view(&byte, 1));
  EXPECT_EQ(bytewise.take_line(), good);
}

// Every byte value at every digit: only hexadecimal digits make a line.
TEST(SettingsLineReader, EveryByteAtEveryDigit) {
  const std::string good = valid_line();
  // Starts at the first digit and tries every thirteenth place; at each place all 256 values are
  // tried.
  for (std::size_t position = kavro::kLinePrefix.size(); position < kavro::kLineDigitsEnd; position += 13) {
    for (int value = 0; value < 256; ++value) {
      std::string line = good;
      line[position] = static_cast<char>(value);
      SettingsLineReader reader;
      reader.feed(with_end(line));
      // The loop variable is an int from 0 to 255, which isxdigit() accepts; a negative plain char
      // would be undefined there. Lower-case a to f count as hexadecimal, so the reader has to
      // take them though valid_line() uses capitals.
      const bool hex = std::isxdigit(value) != 0;
      // LF splits the line in two; neither half is a settings line.
      EXPECT_EQ(reader.take_line().has_value(), hex) << "byte " << value << " at " << position;
    }
  }
}

TEST(SettingsLineReader, MemoryStaysBoundedWithoutLineEnds) {
  SettingsLineReader reader;
  // S is the first character of the prefix, so every byte could be the start of a settings line;
  // the reader must still not hold on to the run.
  const std::string megabyte(1 << 20, 'S');
  for (int i = 0; i < 8; ++i) reader.feed(megabyte);
  EXPECT_EQ(reader.partial_line_characters(), 0u);
  // Once a run without a line end has outgrown the limit, its bytes count as junk at once, up to
  // the last one: 8 x 1,048,576 = 8,388,608.
  EXPECT_EQ(reader.junk_bytes(), 8u << 20);
  // The leading LF ends the endless run, so this checks that the reader recovers and takes the
  // next line whole.
  reader.feed("\n" + with_end(valid_line()));
  EXPECT_EQ(reader.take_line(), valid_line());
}

TEST(SettingsLineReader, OnlyHeldLinesAreKept) {
  SettingsLineReader reader;
  // Nothing is taken in between, so the queue meets its bound. The lines are identical, so the
  // test fixes how many are kept but not which.
  for (std::size_t i = 0; i < 3 * SettingsLineReader::kHeldLines; ++i) reader.feed(with_end(valid_line()));
  std::size_t taken = 0;
  while (reader.take_line()) ++taken;
  EXPECT_EQ(taken, SettingsLineReader::kHeldLines);
}

TEST(SettingsLineReader, TheHostsOwnLineIsNotTheAnswer) {
  const std::string own = valid_line();
  SettingsLineReader reader;
  // One copy is announced, so exactly one is held back. The second identical copy below must come
  // through, since a device may well answer with the same settings it was sent.
  reader.expect_echo(own, 1);
  reader.feed(with_end(own));
  EXPECT_FALSE(reader.take_line());
  EXPECT_EQ(reader.own_copies_seen(), 1u);
  EXPECT_EQ(reader.describe_arrivals(),
            "only the line sent came back (1 copy): a port or device that echoes, or a device that answered once; "
            "549 bytes in all");
  reader.feed(with_end(own));
  EXPECT_EQ(reader.take_line(), own);
}

TEST(SettingsLineReader, SkippedLinesAreRememberedUpToABound) {
  SettingsLineReader reader;
  // Each of these lines has the prefix but far too few digits. The count must go on past the bound
  // while the list of details stops at it.
  for (std::size_t i = 0; i < 2 * SettingsLineReader::kRememberedSkips; ++i) reader.feed("SP#12\n");
  EXPECT_EQ(reader.skipped_line_count(), 2 * SettingsLineReader::kRememberedSkips);
  ASSERT_EQ(reader.skipped_lines().size(), SettingsLineReader::kRememberedSkips);
  // The length is that of "SP#12" without its LF.
  EXPECT_EQ(reader.skipped_lines().front().characters, 5u);
  EXPECT_EQ(reader.skipped_lines().front().reason, *kavro_sp::diagnose_settings_line("SP#12"));
}

TEST(RequestText, Escapes) {
  // The typed text holds real backslashes, doubled here for C++: "\\x00" is four typed characters
  // that become one byte. Expected bytes are a std::string because one row contains a zero byte.
  const struct {
    int line;
    const char* typed;
    std::string bytes;
  } cases[] = {
      {__LINE__, "", ""},
      {__LINE__, "SP?", "SP?"},
      {__LINE__, "SP?\\r\\n", "SP?\r\n"},
      {__LINE__, "\\x00\\xff\\x7F", std::string("\x00\xFF\x7F", 3)},
      {__LINE__, "a\\\\b", "a\\b"},
  };
  for (const auto& c : cases) EXPECT_EQ(kavro_sp::serial::unescape_request(c.typed), c.bytes) << "line " << c.line;
  // A backslash at the end, a letter with no escape, and \x with no digit, one digit or a wrong
  // digit are refused, not passed on as typed.
  for (const char* wrong : {"\\", "\\t", "\\x", "\\x1", "\\xG0", "ab\\"}) {
    EXPECT_THROW(kavro_sp::serial::unescape_request(wrong), ToolError) << wrong;
  }
}

// Only the path and the USB mark are set, which is enough for the choice; the ids stay at their
// defaults.
PortInfo usb_port(const std::string& path) {
  PortInfo port;
  port.path = path;
  port.usb = true;
  return port;
}

TEST(PortChoice, OrderOfPreference) {
  using kavro_sp::serial::choose_port;
  PortInfo builtin;
  builtin.path = "/dev/ttyS0";
  const std::vector<PortInfo> one_usb = {builtin, usb_port("/dev/ttyUSB0")};
  // A named port wins without being looked up: neither ttyACM3 nor ttyUSB9 is in the list. The
  // first argument beats the second, and the list counts only when both are empty.
  EXPECT_EQ(choose_port("/dev/ttyACM3", "/dev/ttyUSB9", one_usb), "/dev/ttyACM3");
  EXPECT_EQ(choose_port("", "/dev/ttyUSB9", one_usb), "/dev/ttyUSB9");
  EXPECT_EQ(choose_port("", "", one_usb), "/dev/ttyUSB0");
  try {
    // A built-in port is never picked unasked, even when it is the only one; the error lists it so
    // that the user can name it.
    choose_port("", "", {builtin});
    ADD_FAILURE() << "no USB port, yet a choice";
  } catch (const ToolError& error) {
    EXPECT_STREQ(error.what(),
                 "no USB serial port found; connect the device, or name a port with --port or KAVRO_PORT; "
                 "ports present:\n  /dev/ttyS0");
  }
  try {
    choose_port("", "", {usb_port("/dev/ttyUSB0"), usb_port("/dev/ttyACM0")});
    ADD_FAILURE() << "two USB ports, yet a choice";
  } catch (const ToolError& error) {
    const std::string message = error.what();
    // rfind() with position 0 matches only at the start, so this is a test for a prefix. The ports
    // after it are looked for one by one, which leaves their order open.
    EXPECT_EQ(message.rfind("2 USB serial ports found; name one with --port or KAVRO_PORT:", 0), 0u) << message;
    EXPECT_NE(message.find("\n  /dev/ttyUSB0"), std::string::npos);
    EXPECT_NE(message.find("\n  /dev/ttyACM0"), std::string::npos);
  }
}

TEST(WindowsDeviceIds, UsbIdsAndSerialNumber) {
  // Ids come out in lower case whatever the case of the input, and "&" and "+" both separate them.
  // The serial number is taken only from a plain last part such as A50285BI; "6&2A1F3B4&0&0000" is
  // one that Windows made up, so it gives none. A device that is not USB leaves every field empty.
  const struct {
    int line;
    const char* hardware_id;
    const char* instance_id;
    bool usb;
    const char* vendor_id;
    const char* product_id;
    const char* serial_number;
  } cases[] = {
      {__LINE__, "USB\\VID_0403&PID_6001&REV_0600", "USB\\VID_0403&PID_6001\\A50285BI", true, "0403", "6001",
       "A50285BI"},
      {__LINE__, "FTDIBUS\\COMPORT&VID_0403&PID_6015", "FTDIBUS\\VID_0403+PID_6015+DK0AB1CDA\\0000", true, "0403",
       "6015", ""},
      {__LINE__, "USB\\VID_2E8A&PID_000A&MI_00", "USB\\VID_2E8A&PID_000A&MI_00\\6&2A1F3B4&0&0000", true, "2e8a", "000a",
       ""},
      {__LINE__, "usb\\vid_10c4&pid_ea60", "USB\\VID_10C4&PID_EA60\\0001", true, "10c4", "ea60", "0001"},
      {__LINE__, "ACPI\\PNP0501", "ACPI\\PNP0501\\0", false, "", "", ""},
      {__LINE__, "", "", false, "", "", ""},
  };
  for (const auto& c : cases) {
    PortInfo port;
    kavro_sp::serial::describe_windows_usb_device(c.hardware_id, c.instance_id, port);
    EXPECT_EQ(port.usb, c.usb) << "line " << c.line;
    EXPECT_EQ(port.vendor_id, c.vendor_id) << "line " << c.line;
    EXPECT_EQ(port.product_id, c.product_id) << "line " << c.line;
    EXPECT_EQ(port.serial_number, c.serial_number) << "line " << c.line;
  }
}

// Each message names the port and the fix. Permission and busy cannot be
// provoked as root on a pseudo-terminal, so their words are checked here.
TEST(PortErrors, NameThePortAndTheFix) {
  using namespace kavro_sp::serial;
  EXPECT_EQ(missing_port_message("/dev/ttyUSB3"),
            "port /dev/ttyUSB3 does not exist; run \"kavro-sp ports\" to list the ports present");
  EXPECT_EQ(busy_port_message("COM4", false),
            "port COM4 is busy: another program holds it (a terminal program, another kavro-sp)");
  // The flag only adds the hint about ModemManager; the words before it are the same as without
  // it.
  EXPECT_EQ(busy_port_message("/dev/ttyACM0", true),
            "port /dev/ttyACM0 is busy: another program holds it (a terminal program, another kavro-sp); "
            "ModemManager is running and may be probing the port: wait a few seconds, or tell it to leave the "
            "device alone (a udev rule with ENV{ID_MM_DEVICE_IGNORE}=\"1\")");
#ifndef _WIN32
  EXPECT_EQ(permission_message("/dev/ttyUSB0", "uucp"),
            "permission denied for port /dev/ttyUSB0: it belongs to the group uucp; join it with "
            "\"sudo usermod -aG uucp $USER\", then log out and in again");
  // With no group name known, the advice falls back to dialout.
  EXPECT_EQ(permission_message("/dev/ttyUSB0", ""),
            "permission denied for port /dev/ttyUSB0: it belongs to the group dialout; join it with "
            "\"sudo usermod -aG dialout $USER\", then log out and in again");
#endif
}

#ifndef _WIN32

// Builds a small sys and dev tree on disk for each test, so the listing runs without devices and
// gives the same result on every machine.
class FakeSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(KAVRO_TOOL_WORK_DIR) / "sysfs" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Links left by an earlier run would make create_directory_symlink() throw, so each test
    // starts from an empty folder named after it.
    fs::remove_all(root_);
    fs::create_directories(root_ / "sys" / "class" / "tty");
    fs::create_directories(root_ / "dev" / "serial" / "by-id");
  }

  // The newline imitates a sysfs attribute, which ends in one; the ids expected below have none,
  // so the listing must strip it. The temporary stream closes at the end of the statement, so the
  // file is complete before list() reads it.
  void text(const fs::path& file, const std::string& contents) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << contents << "\n";
  }

  // A tty whose device lies at `device` under sys/devices, as the kernel
  // links it.
  void tty(const std::string& name, const std::string& device) {
    const fs::path device_folder = root_ / "sys" / "devices" / device;
    fs::create_directories(device_folder);
    fs::create_directories(root_ / "sys" / "class" / "tty" / name);
    // A relative link resolves from the folder that holds it, so the target is computed from
    // there: for ttyUSB0 it begins ../../../devices/.
    fs::create_directory_symlink(fs::relative(device_folder, root_ / "sys" / "class" / "tty" / name),
                                 root_ / "sys" / "class" / "tty" / name / "device");
  }

  // Call tty() for the device first: it creates the folder in which this link is placed.
  void driver(const std::string& device, const std::string& name) {
    fs::create_directories(root_ / "sys" / "bus" / "drivers" / name);
    const fs::path link = root_ / "sys" / "devices" / device / "driver";
    fs::create_directory_symlink(fs::relative(root_ / "sys" / "bus" / "drivers" / name, link.parent_path()), link);
  }

  std::vector<PortInfo> list() {
    // Both roots are handed in, so the real /sys and /dev are never read.
    return kavro_sp::serial::list_serial_ports_in((root_ / "sys").string(), (root_ / "dev").string());
  }

  fs::path root_;
};

TEST_F(FakeSysfs, UsbPortsWithTheirIdsAndStableNames) {
  const std::string usb_device = "pci0000:00/0000:00:14.0/usb1/1-2";
  // The ids belong to the USB device, while the tty's link leads two folders further down, and for
  // ttyACM0 one. The listing must climb from the link until it finds them, not look at a fixed
  // depth.
  text(root_ / "sys/devices" / usb_device / "idVendor", "0403");
  text(root_ / "sys/devices" / usb_device / "idProduct", "6001");
  text(root_ / "sys/devices" / usb_device / "manufacturer", "FTDI");
  text(root_ / "sys/devices" / usb_device / "product", "FT232R USB UART");
  text(root_ / "sys/devices" / usb_device / "serial", "A50285BI");
  tty("ttyUSB0", usb_device + "/1-2:1.0/ttyUSB0");
  // A CDC ACM device names no serial number.
  const std::string acm_device = "pci0000:00/0000:00:14.0/usb1/1-3";
  text(root_ / "sys/devices" / acm_device / "idVendor", "2e8a");
  text(root_ / "sys/devices" / acm_device / "idProduct", "000a");
  tty("ttyACM0", acm_device + "/1-3:1.0");
  // A built-in port, and the 8250 driver's placeholders, which are left out.
  tty("ttyS0", "pnp0/00:05");
  // This entry has a device link like ttyS0; only its serial8250 driver link marks it as a
  // placeholder.
  tty("ttyS4", "platform/serial8250/tty/ttyS4");
  driver("platform/serial8250/tty/ttyS4", "serial8250");
  // A virtual terminal has no device behind it.
  fs::create_directories(root_ / "sys/class/tty/tty1");
  // The target dev/ttyUSB0 is never created, so the stable name must be matched by where the link
  // points, not by opening the port.
  fs::create_symlink("../../ttyUSB0", root_ / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");

  const std::vector<PortInfo> ports = list();
  // Five tty entries went in and three remain: ttyS4 and tty1 are dropped. The checks by index
  // also need a fixed order by name, since a folder's own order is unspecified.
  ASSERT_EQ(ports.size(), 3u);
  const std::string dev = (root_ / "dev").string();
  EXPECT_EQ(ports[0].path, dev + "/ttyACM0");
  EXPECT_TRUE(ports[0].usb);
  EXPECT_EQ(ports[0].vendor_id, "2e8a");
  EXPECT_EQ(ports[0].product_id, "000a");
  EXPECT_EQ(ports[0].serial_number, "");
  EXPECT_EQ(ports[0].stable_path, "");

  EXPECT_EQ(ports[1].path, dev + "/ttyS0");
  EXPECT_FALSE(ports[1].usb);
  EXPECT_EQ(ports[1].vendor_id, "");

  EXPECT_EQ(ports[2].path, dev + "/ttyUSB0");
  EXPECT_TRUE(ports[2].usb);
  EXPECT_EQ(ports[2].vendor_id, "0403");
  EXPECT_EQ(ports[2].product_id, "6001");
  EXPECT_EQ(ports[2].manufacturer, "FTDI");
  EXPECT_EQ(ports[2].product, "FT232R USB UART");
  EXPECT_EQ(ports[2].serial_number, "A50285BI");
  EXPECT_EQ(ports[2].stable_path, dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");

  // The one USB port is chosen only when it is the only one.
  EXPECT_THROW(kavro_sp::serial::choose_port("", "", ports), ToolError);

  // What `ports` prints of them.
  EXPECT_EQ(kavro_sp::ports_text(ports, false),
            dev + "/ttyACM0  USB 2e8a:000a\n" + dev + "/ttyS0\n" + dev +
                "/ttyUSB0  USB 0403:6001  FTDI  FT232R USB UART  serial A50285BI\n  " + dev +
                "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n");
  // In JSON an unknown value is null, so a consumer can tell it from an empty text; the text form
  // simply leaves it out.
  const nlohmann::json listed = nlohmann::json::parse(kavro_sp::ports_text(ports, true));
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["path"], dev + "/ttyACM0");
  EXPECT_EQ(listed[0]["usb"], true);
  EXPECT_TRUE(listed[0]["serial_number"].is_null());
  EXPECT_EQ(listed[1]["usb"], false);
  EXPECT_TRUE(listed[1]["vendor_id"].is_null());
  EXPECT_EQ(listed[2]["vendor_id"], "0403");
  EXPECT_EQ(listed[2]["product_id"], "6001");
  EXPECT_EQ(listed[2]["manufacturer"], "FTDI");
  EXPECT_EQ(listed[2]["product"], "FT232R USB UART");
  EXPECT_EQ(listed[2]["serial_number"], "A50285BI");
  EXPECT_EQ(listed[2]["stable_path"], dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
}

TEST_F(FakeSysfs, EmptyTreeListsNothing) {
  EXPECT_TRUE(list().empty());
  // People get a sentence, while JSON stays an empty array, so a script can parse the output
  // without a special case.
  EXPECT_EQ(kavro_sp::ports_text(list(), false), "no serial ports found\n");
  EXPECT_EQ(kavro_sp::ports_text(list(), true), "[]\n");
}

#endif

}  // namespace
