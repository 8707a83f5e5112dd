// kavro-sp's own parts, in-process: what the tool adds to the host library
// (writing OUT, the password from standard input, reading a settings file
// with its cap, the words of get, the choice of port and the port list, the
// wrapping of help).
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "atomic_output.h"
#include "command_line.h"
#include "device_link.h"
#include "host/json_input.h"
#include "input_source.h"
#include "secret_input.h"
#include "support/work_folder.h"
#include "tool_error.h"

namespace {

using namespace kavro_sp;
using kavro_serial::PortInfo;

// Binary mode keeps "\r\n" as it stands, so the tests compare exact bytes; a file that cannot be
// opened reads as an empty string.
std::string contents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The base gives each test folder() to write in and entries() to list what is there; the empty
// class only gives these tests a suite name of their own.
class OutputFile : public kavro_test::WorkFolderTest {};

TEST_F(OutputFile, CreatesAndReplacesLeavingNothingElse) {
  const std::filesystem::path target = folder() / "device.sp";
  // This text and the second one are both 3 + 544 + 2 = 549 bytes long, so only comparing the
  // contents can tell whether the replacement took place.
  const std::string first = "SP#" + std::string(544, '0') + "\r\n";
  write_output_file(target.string(), first, {});
  EXPECT_EQ(contents(target), first);
  const std::string second = "SP#" + std::string(544, 'F') + "\r\n";
  write_output_file(target.string(), second, {});
  EXPECT_EQ(contents(target), second);
  // A temporary file left behind by either write would show up here as a second name.
  EXPECT_EQ(entries(), std::vector<std::string>{"device.sp"});
}

TEST_F(OutputFile, AFailureLeavesTheTargetAndNoTemporaryFile) {
  // A folder where the file should go cannot be replaced by a file.
  const std::filesystem::path target = folder() / "taken";
  std::filesystem::create_directory(target);
  // The stream is a temporary, closed at the end of this statement, so "kept" is on disk before
  // the write is tried. The file inside later shows that the folder was not emptied or made anew
  // on the way to the failure.
  std::ofstream(target / "inside") << "kept";
  EXPECT_THROW(write_output_file(target.string(), "SP#\r\n", {}), kavro_host::Error);
  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_EQ(contents(target / "inside"), "kept");
  EXPECT_EQ(entries(), std::vector<std::string>{"taken"});

  // Here the parent folder does not exist. The write must fail without creating it, as "missing"
  // would otherwise join "taken" in the entries.
  EXPECT_THROW(write_output_file((folder() / "missing" / "device.sp").string(), "SP#\r\n", {}), kavro_host::Error);
  EXPECT_EQ(entries(), std::vector<std::string>{"taken"});
}

class SettingsFileCap : public kavro_test::WorkFolderTest {};

TEST_F(SettingsFileCap, AFileBeyondTheLongestIsRefusedUnread) {
  // The two sizes sit on either side of the limit: the longest itself is still read, one byte more
  // is refused.
  for (const std::size_t size : {kavro_host::kLongestSettingsFile, kavro_host::kLongestSettingsFile + 1}) {
    const std::filesystem::path file = folder() / "settings.json";
    // Opening without append truncates, so the second pass replaces the first file rather than
    // adding to it. Only the size matters here, so blanks will do.
    std::ofstream(file, std::ios::binary) << std::string(size, ' ');
    if (size <= kavro_host::kLongestSettingsFile) {
      EXPECT_EQ(read_settings_file(file.string()).size(), size);
    } else {
      // A try block rather than EXPECT_THROW, because the message is checked too; an exception of
      // another type passes the handler and fails the test.
      try {
        read_settings_file(file.string());
        ADD_FAILURE() << size << " bytes were read";
      } catch (const kavro_host::Error& error) {
        // The figure is spelled out rather than taken from kLongestSettingsFile, so a message that
        // gives another number fails here.
        EXPECT_NE(std::string(error.what()).find("longer than 1048576 bytes"), std::string::npos) << error.what();
      }
    }
  }
}

TEST(SecretInput, TheFirstLineWithoutItsLineEnd) {
  const Setting& secret = secret_setting();
  // std::get throws when the change holds something other than a string, so these lines check the
  // kind of value as well as its text.
  EXPECT_EQ(std::get<std::string>(wifi_password_change("s3cret\r\n").value), "s3cret");
  EXPECT_EQ(std::get<std::string>(wifi_password_change("s3cret\n").value), "s3cret");
  EXPECT_EQ(std::get<std::string>(wifi_password_change("s3cret").value), "s3cret");
  // The longest password accepted is one character shorter than the setting's width; the refused
  // case further down adds one more "p" and so reaches the full width.
  const std::string longest(secret.width - 1, 'p');
  EXPECT_EQ(std::get<std::string>(wifi_password_change(longest + "\n").value), longest);
  // An empty line would wipe the device's password unasked (a password
  // manager's missing entry, a broken pipe); clearing takes wifi_password=.
  for (const char* empty : {"", "\n", "\r\n"}) {
    try {
      // All three inputs leave nothing once the line end is taken off, so they must be refused
      // alike.
      wifi_password_change(empty);
      ADD_FAILURE() << "an empty password was taken";
    } catch (const kavro_host::Error& error) {
      EXPECT_NE(std::string(error.what()).find("is empty; to clear the device's password, give wifi_password="),
                std::string::npos)
          << error.what();
    }
  }
  // The length 6 is needed: without it the string would be built only up to the NUL, as "pa", and
  // the case would no longer hold a NUL inside the line.
  for (const std::string& refused : {longest + "p\n", std::string("pa\0ss\n", 6)}) {
    try {
      wifi_password_change(refused);
      FAIL() << "accepted";
    } catch (const kavro_host::Error& error) {
      // A refusal must not repeat what was typed: for the overlong password, "pppp" anywhere in
      // the message fails the test.
      EXPECT_EQ(std::string(error.what()).find(refused.substr(0, 4)), std::string::npos) << error.what();
    }
  }
}

// "line.sp" is no key, so it becomes the file. "year" is one, so the file falls back to "-" and
// the word stays first among the keys instead of being used up. No words at all is an error.
TEST(Get, TheFirstWordIsAFileUnlessItIsAKey) {
  EXPECT_EQ(get_request_of({"line.sp", "year"}, false).file, "line.sp");
  EXPECT_EQ(get_request_of({"year", "month"}, false).file, "-");
  EXPECT_EQ(get_request_of({"year", "month"}, false).keys, (std::vector<std::string>{"year", "month"}));
  EXPECT_EQ(get_request_of({"year"}, false).file, "-");
  EXPECT_THROW(get_request_of({}, false), ToolError);
}

// Leaves the ids, names and serial number at their defaults; a test that needs them fills them in.
PortInfo usb_port(const std::string& path) {
  PortInfo port;
  port.path = path;
  port.usb = true;
  return port;
}

TEST(PortChoice, OrderOfPreference) {
  PortInfo builtin;
  builtin.path = "/dev/ttyS0";
  const std::vector<PortInfo> one_usb = {builtin, usb_port("/dev/ttyUSB0")};
  // Neither this name nor /dev/ttyUSB9 is in the list, so a port named outright is taken without
  // being looked up there. The first argument wins over the second, and the list counts only when
  // both are empty.
  EXPECT_EQ(choose_port("/dev/ttyACM3", "/dev/ttyUSB9", one_usb), "/dev/ttyACM3");
  EXPECT_EQ(choose_port("", "/dev/ttyUSB9", one_usb), "/dev/ttyUSB9");
  EXPECT_EQ(choose_port("", "", one_usb), "/dev/ttyUSB0");
  try {
    // A port that is not USB is never picked by itself, even as the only one present; the message
    // lists it so that the user can name it.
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
    // rfind with position 0 can match only at the start, so this checks how the message begins;
    // the ports after it are checked one by one.
    EXPECT_EQ(message.rfind("2 USB serial ports found; name one with --port or KAVRO_PORT:", 0), 0u) << message;
    EXPECT_NE(message.find("\n  /dev/ttyUSB0"), std::string::npos);
    EXPECT_NE(message.find("\n  /dev/ttyACM0"), std::string::npos);
  }
}

// The three ports cover the three forms of selector: vendor and product id where there is no
// serial number, the serial number where there is one, and the plain path for a port that is not
// USB.
TEST(PortList, TextAndJson) {
  PortInfo acm = usb_port("/dev/ttyACM0");
  acm.vendor_id = "2e8a";
  acm.product_id = "000a";
  PortInfo builtin;
  builtin.path = "/dev/ttyS0";
  PortInfo ftdi = usb_port("/dev/ttyUSB0");
  ftdi.vendor_id = "0403";
  ftdi.product_id = "6001";
  ftdi.manufacturer = "FTDI";
  ftdi.product = "FT232R USB UART";
  ftdi.serial_number = "A50285BI";
  ftdi.stable_path = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  const std::vector<PortInfo> ports = {acm, builtin, ftdi};

  // Two of the three are USB ports, so the choice stays open even though the built-in one does not
  // count.
  EXPECT_THROW(choose_port("", "", ports), ToolError);
  // Each USB port with the --port that names it by its device.
  EXPECT_EQ(ports_text(ports, false),
            "/dev/ttyACM0  USB 2e8a:000a\n  --port usb:2e8a:000a\n/dev/ttyS0\n"
            "/dev/ttyUSB0  USB 0403:6001  FTDI  FT232R USB UART  serial A50285BI\n"
            "  /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n  --port usb:A50285BI\n");
  rapidjson::Document listed;
  const std::string json = ports_text(ports, true);
  // The ASSERT forms end the test here, since the lookups below need a parsed array of three
  // elements.
  ASSERT_FALSE(listed.Parse(json.c_str()).HasParseError()) << json;
  ASSERT_TRUE(listed.IsArray());
  ASSERT_EQ(listed.Size(), 3u);
  // Gives a marker for a null or other non-string value, as GetString may be called only on a
  // string; the comparison then fails with a readable text.
  const auto text = [&listed](rapidjson::SizeType port, const char* key) -> std::string {
    const rapidjson::Value& value = listed[port][key];
    return value.IsString() ? value.GetString() : "(not a string)";
  };
  EXPECT_EQ(text(0, "path"), "/dev/ttyACM0");
  EXPECT_EQ(text(0, "selector"), "usb:2e8a:000a");
  EXPECT_EQ(text(1, "selector"), "/dev/ttyS0");
  EXPECT_EQ(text(2, "selector"), "usb:A50285BI");
  EXPECT_TRUE(listed[0]["usb"].IsTrue());
  // A detail the port lacks is listed as null, not as an empty string.
  EXPECT_TRUE(listed[0]["serial_number"].IsNull());
  EXPECT_TRUE(listed[1]["usb"].IsFalse());
  EXPECT_TRUE(listed[1]["vendor_id"].IsNull());
  EXPECT_EQ(text(2, "vendor_id"), "0403");
  EXPECT_EQ(text(2, "product_id"), "6001");
  EXPECT_EQ(text(2, "manufacturer"), "FTDI");
  EXPECT_EQ(text(2, "product"), "FT232R USB UART");
  EXPECT_EQ(text(2, "serial_number"), "A50285BI");
  EXPECT_EQ(text(2, "stable_path"), "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");

  EXPECT_EQ(ports_text({}, false), "no serial ports found\n");
  // With no ports the JSON form is still a valid, empty array, so a reader needs no special case.
  EXPECT_EQ(ports_text({}, true), "[]\n");
}

struct WrapCase {
  const char* text;
  std::size_t width;
  const char* wrapped;
};

TEST(HelpWrapping, AtBlanksWithContinuationsUnderTheirParagraph) {
  // In the first case "one two" takes 7 columns and " three" would make 13, beyond 9, so the line
  // breaks there; "three four" needs 10 and breaks too. For the indented command the second word
  // starts at column 11: within half of 24, so the rest lines up under it, but beyond half of 20,
  // so it goes 2 + 2 = 4 blanks in. "Müller Müller" is 13 characters in 15 bytes, and fits 13.
  const WrapCase cases[] = {
      // Lines break at the last blank that fits; the blank goes.
      {"one two three four", 9, "one two\nthree\nfour"},
      {"one two three four", 18, "one two three four"},
      {"one two three four", 7, "one two\nthree\nfour"},
      // Each line of the text is a paragraph; empty lines stay.
      {"one two\n\nthree four\n", 8, "one two\n\nthree\nfour\n"},
      // A word wider than the width stands alone, unbroken.
      {"a /dev/serial/by-id/usb-device b", 10, "a\n/dev/serial/by-id/usb-device\nb"},
      // An indented line continues under its second word.
      {"  1. its line is read and checked", 16, "  1. its line is\n     read and\n     checked"},
      {"  kavro-sp show --json line.sp", 24, "  kavro-sp show --json\n           line.sp"},
      // ... or two further in when its second word stands beyond half the
      // width.
      {"  kavro-sp show --json line.sp", 20, "  kavro-sp show\n    --json line.sp"},
      {"  a-very-long-first-word b c", 20, "  a-very-long-first-word\n    b c"},
      // Blanks within a line are kept where it does not break.
      {"a  b  c", 7, "a  b  c"},
      // Columns are characters, not bytes.
      {"M\xC3\xBCller M\xC3\xBCller", 13, "M\xC3\xBCller M\xC3\xBCller"},
      {"M\xC3\xBCller M\xC3\xBCller", 12, "M\xC3\xBCller\nM\xC3\xBCller"},
      {"", 10, ""},
  };
  for (const WrapCase& one : cases) {
    EXPECT_EQ(wrapped_text(one.text, one.width), one.wrapped) << "\"" << one.text << "\" in " << one.width;
  }
}

TEST(HelpWrapping, ACommandsFooterHoldsItsBlocksInOrder) {
  // Blocks are set apart by one empty line, and the examples are indented by two blanks under
  // their heading.
  EXPECT_EQ(command_footer({"A note.", "Another."}, {"kavro-sp keys", "kavro-sp keys --json"}, "Exit status: 0."),
            "A note.\n\nAnother.\n\nExamples:\n  kavro-sp keys\n  kavro-sp keys --json\n\nExit status: 0.\n");
  // Empty lists leave no trace: no "Examples:" heading and no blank lines before the exit status.
  EXPECT_EQ(command_footer({}, {}, "Exit status: 0."), "Exit status: 0.\n");
}

}  // namespace
