// Naming a port by its device: reading a selector, matching it against a
// port list, the one port it resolves to (or the list of those it might
// mean), and the selector the port list offers for each port.
#include "serial/port_selector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/host_error.h"

namespace {

using kavro_serial::PortInfo;
using kavro_serial::PortSelector;

PortInfo usb(const std::string& path, const std::string& vendor, const std::string& product,
             const std::string& serial) {
  PortInfo port;
  port.path = path;
  port.usb = true;
  port.vendor_id = vendor;
  port.product_id = product;
  port.serial_number = serial;
  return port;
}

PortInfo builtin(const std::string& path) {
  PortInfo port;
  port.path = path;
  return port;
}

TEST(PortSelector, ReadsEachForm) {
  const struct {
    int line;
    const char* text;
    PortSelector::Kind kind;
    const char* serial;
    const char* vendor;
    const char* product;
  } cases[] = {
      {__LINE__, "/dev/ttyUSB0", PortSelector::Kind::Path, "", "", ""},
      {__LINE__, "COM7", PortSelector::Kind::Path, "", "", ""},
      {__LINE__, "usb:A50285BI", PortSelector::Kind::UsbSerial, "A50285BI", "", ""},
      {__LINE__, "USB:kv0001", PortSelector::Kind::UsbSerial, "kv0001", "", ""},
      {__LINE__, "usb:0403:6001", PortSelector::Kind::UsbIds, "", "0403", "6001"},
      {__LINE__, "usb:2E8A:000A", PortSelector::Kind::UsbIds, "", "2e8a", "000a"},
      // Not two groups of four hexadecimal digits: a serial number.
      {__LINE__, "usb:0403:60011", PortSelector::Kind::UsbSerial, "0403:60011", "", ""},
      {__LINE__, "usb:040G:6001", PortSelector::Kind::UsbSerial, "040G:6001", "", ""},
      {__LINE__, "usb", PortSelector::Kind::Path, "", "", ""},
      {__LINE__, "./usb:A1", PortSelector::Kind::Path, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case at line " << c.line);
    const PortSelector selector = kavro_serial::read_port_selector(c.text);
    EXPECT_EQ(selector.kind, c.kind);
    EXPECT_EQ(selector.text, c.text);
    EXPECT_EQ(selector.serial_number, c.serial);
    EXPECT_EQ(selector.vendor_id, c.vendor);
    EXPECT_EQ(selector.product_id, c.product);
  }
  EXPECT_THROW(kavro_serial::read_port_selector("usb:"), kavro_host::Error);
}

// Three units of one model, one of another, one without a serial number,
// a built-in port.
const std::vector<PortInfo> kPresent = {
    usb("/dev/ttyACM0", "2e8a", "000a", ""),       builtin("/dev/ttyS0"),
    usb("/dev/ttyUSB0", "0403", "6001", "KV0001"), usb("/dev/ttyUSB1", "0403", "6001", "KV0002"),
    usb("/dev/ttyUSB2", "0403", "6001", "KV0003"), usb("/dev/ttyUSB3", "10c4", "ea60", "KV0004"),
};

TEST(PortSelector, ResolvesToTheOneMatchOrSaysWhy) {
  const struct {
    int line;
    const char* selector;
    const char* port;     // "" when refused
    const char* message;  // the start of the refusal
    bool no_match;
  } cases[] = {
      {__LINE__, "usb:KV0002", "/dev/ttyUSB1", "", false},
      // Windows hands serial numbers over in upper case.
      {__LINE__, "usb:kv0002", "/dev/ttyUSB1", "", false},
      {__LINE__, "usb:10c4:ea60", "/dev/ttyUSB3", "", false},
      {__LINE__, "usb:2E8A:000A", "/dev/ttyACM0", "", false},
      // A path is taken as it is, listed or not: a port list is never complete.
      {__LINE__, "/dev/ttyUSB9", "/dev/ttyUSB9", "", false},
      {__LINE__, "usb:KV0009", "", "no port present matches usb:KV0009 (the USB serial number KV0009)", true},
      {__LINE__, "usb:1234:5678", "", "no port present matches usb:1234:5678 (USB vendor 1234, product 5678)", true},
      {__LINE__, "usb:0403:6001", "",
       "3 ports match usb:0403:6001 (USB vendor 0403, product 6001); name one by its serial number or its path:\n"
       "  /dev/ttyUSB0  usb:KV0001\n  /dev/ttyUSB1  usb:KV0002\n  /dev/ttyUSB2  usb:KV0003",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case at line " << c.line);
    const PortSelector selector = kavro_serial::read_port_selector(c.selector);
    if (*c.port != '\0') {
      EXPECT_EQ(kavro_serial::resolve_port(selector, kPresent), c.port);
      continue;
    }
    try {
      kavro_serial::resolve_port(selector, kPresent);
      ADD_FAILURE() << "resolved";
    } catch (const kavro_serial::NoMatchingPortError& error) {
      EXPECT_TRUE(c.no_match);
      EXPECT_EQ(std::string(error.what()), c.message);
      EXPECT_EQ(error.hint(), kavro_host::Hint::PortList);
    } catch (const kavro_host::Error& error) {
      EXPECT_FALSE(c.no_match);
      EXPECT_EQ(std::string(error.what()), c.message);
      EXPECT_EQ(error.hint(), kavro_host::Hint::PortList);
    }
  }
  EXPECT_EQ(kavro_serial::selected_ports(kavro_serial::read_port_selector("usb:0403:6001"), kPresent).size(), 3u);
  EXPECT_EQ(kavro_serial::selected_ports(kavro_serial::read_port_selector("usb:KV0004"), kPresent).size(), 1u);
}

TEST(PortSelector, OffersTheMostLastingNameOfEachPort) {
  std::vector<std::string> offered;
  for (const PortInfo& port : kPresent) offered.push_back(kavro_serial::selector_for(port, kPresent));
  EXPECT_EQ(offered, (std::vector<std::string>{"usb:2e8a:000a", "/dev/ttyS0", "usb:KV0001", "usb:KV0002", "usb:KV0003",
                                               "usb:KV0004"}));
  // Two interfaces of one device share its serial number; two units
  // without one share their ids: only the path tells them apart.
  const std::vector<PortInfo> twins = {
      usb("/dev/ttyUSB0", "0403", "6010", "FT2232"), usb("/dev/ttyUSB1", "0403", "6010", "FT2232"),
      usb("/dev/ttyACM0", "2e8a", "000a", ""), usb("/dev/ttyACM1", "2e8a", "000a", "")};
  for (const PortInfo& port : twins) EXPECT_EQ(kavro_serial::selector_for(port, twins), port.path);
  // Every selector offered resolves back to its port.
  for (const PortInfo& port : kPresent) {
    EXPECT_EQ(kavro_serial::resolve_port(kavro_serial::read_port_selector(kavro_serial::selector_for(port, kPresent)),
                                         kPresent),
              port.path);
  }
}

TEST(PortSelector, SamePortHoweverNamed) {
#ifdef _WIN32
  EXPECT_TRUE(kavro_serial::same_port("COM7", "com7"));
  EXPECT_TRUE(kavro_serial::same_port("\\\\.\\COM12", "COM12"));
  EXPECT_FALSE(kavro_serial::same_port("COM1", "COM12"));
#else
  EXPECT_TRUE(kavro_serial::same_port("/dev/ttyUSB0", "/dev/ttyUSB0"));
  EXPECT_TRUE(kavro_serial::same_port("/dev/kavro-none/../ttyUSB7", "/dev/ttyUSB7"));
  EXPECT_FALSE(kavro_serial::same_port("/dev/ttyUSB0", "/dev/ttyUSB1"));
  // A stable name is a link to the port it names.
  const std::filesystem::path folder = std::filesystem::path(KAVRO_TEST_WORK_DIR) / "same-port";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "by-id");
  std::ofstream(folder / "ttyUSB4").put('\n');
  std::filesystem::create_symlink("../ttyUSB4", folder / "by-id" / "usb-KV0004");
  EXPECT_TRUE(kavro_serial::same_port((folder / "by-id" / "usb-KV0004").string(), (folder / "ttyUSB4").string()));
  std::filesystem::remove_all(folder);
#endif
}

}  // namespace
