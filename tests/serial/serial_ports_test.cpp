// The serial-port library's parts that need no device: what Windows'
// device ids tell, the words of a port's faults, the link's sending and
// reading by a deadline over ports of the test's own and a pseudo-terminal,
// and the Linux port list read from a fake sysfs tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <pty.h>
#include <unistd.h>

#include <climits>

#include "support/queued_bytes.h"
#endif

#include "serial/link.h"
#include "serial/port_errors.h"
#include "serial/serial_port.h"
#include "serial/windows_device_ids.h"

namespace {

namespace fs = std::filesystem;
using kavro_serial::PortInfo;

TEST(WindowsDeviceIds, UsbIdsAndSerialNumber) {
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
    kavro_serial::describe_windows_usb_device(c.hardware_id, c.instance_id, port);
    EXPECT_EQ(port.usb, c.usb) << "line " << c.line;
    EXPECT_EQ(port.vendor_id, c.vendor_id) << "line " << c.line;
    EXPECT_EQ(port.product_id, c.product_id) << "line " << c.line;
    EXPECT_EQ(port.serial_number, c.serial_number) << "line " << c.line;
  }
}

// Each message names the port and the fix. Permission and busy cannot be
// provoked as root on a pseudo-terminal, so their words are checked here.
TEST(PortErrors, NameThePortAndTheFix) {
  using namespace kavro_serial;
  EXPECT_EQ(missing_port_message("/dev/ttyUSB3"), "port /dev/ttyUSB3 does not exist");
  EXPECT_EQ(busy_port_message("COM4", false),
            "port COM4 is busy: another program holds it (a serial terminal, another configurator)");
  EXPECT_EQ(busy_port_message("/dev/ttyACM0", true),
            "port /dev/ttyACM0 is busy: another program holds it (a serial terminal, another configurator); "
            "ModemManager is running and may be probing the port: wait a few seconds, or tell it to leave the "
            "device alone (a udev rule with ENV{ID_MM_DEVICE_IGNORE}=\"1\")");
#ifndef _WIN32
  EXPECT_EQ(permission_message("/dev/ttyUSB0", "uucp"),
            "permission denied for port /dev/ttyUSB0: it belongs to the group uucp; join it with "
            "\"sudo usermod -aG uucp $USER\", then log out and in again");
  // Nothing ever suggests joining root's group, nor guesses a group.
  EXPECT_EQ(permission_message("/dev/ttyUSB0", "root"),
            "permission denied for port /dev/ttyUSB0: it belongs to the group root; ask the machine's administrator "
            "to give the port to a group you are in (on most systems a udev rule with GROUP=\"dialout\", "
            "MODE=\"0660\")");
  EXPECT_EQ(permission_message("/dev/ttyUSB0", ""),
            "permission denied for port /dev/ttyUSB0; ask the machine's administrator to give the port to a group "
            "you are in (on most systems a udev rule with GROUP=\"dialout\", MODE=\"0660\")");
#endif
}

// A port that takes as many bytes as it is told to, and drains or not.
class StalledPort : public kavro_serial::SerialPort {
 public:
  StalledPort(std::size_t takes, bool drains) : takes_(takes), drains_(drains) {}
  std::size_t read_some(char*, std::size_t, kavro_serial::Clock::time_point) override { return 0; }
  std::size_t write_all(std::string_view bytes, kavro_serial::Clock::time_point deadline) override {
    deadlines_.push_back(deadline);
    return std::min(takes_, bytes.size());
  }
  bool drain(kavro_serial::Clock::time_point deadline) override {
    deadlines_.push_back(deadline);
    return drains_;
  }
  const std::string& name() const override { return name_; }
  const std::vector<kavro_serial::Clock::time_point>& deadlines() const { return deadlines_; }

 private:
  std::size_t takes_;
  bool drains_;
  std::string name_ = "COM4";
  std::vector<kavro_serial::Clock::time_point> deadlines_;
};

// What a send that runs out of time says: how many bytes the port took of
// how many, or that it took them all but did not send them; the drain is
// waited for only once every byte was taken, and both by the one deadline.
TEST(LinkSend, SaysHowFarItGotByTheDeadline) {
  const struct {
    int line;
    std::size_t takes;
    bool drains;
    const char* said;  // empty: sent
    std::size_t calls;
  } cases[] = {
      {__LINE__, 549, true, "", 2},
      {__LINE__, 0, true, "port COM4 took 0 of 549 bytes in 0 s; the device is not reading what it is sent", 1},
      {__LINE__, 300, true, "port COM4 took 300 of 549 bytes in 0 s; the device is not reading what it is sent", 1},
      {__LINE__, 549, false,
       "port COM4 took all 549 bytes but had not sent them within 0 s; the device is not reading what it is sent", 2},
  };
  const std::string line(549, 'x');
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case at line " << c.line);
    StalledPort port(c.takes, c.drains);
    // A deadline already past: the message names the time given, none.
    const kavro_serial::Clock::time_point deadline = kavro_serial::Clock::now() - std::chrono::seconds(1);
    try {
      kavro_serial::send(port, line, kavro_serial::Trace(), deadline);
      EXPECT_STREQ(c.said, "");
    } catch (const kavro_serial::SendError& error) {
      EXPECT_EQ(std::string(error.what()), c.said);
      EXPECT_EQ(error.taken(), c.takes);
      EXPECT_EQ(error.total(), line.size());
    }
    ASSERT_EQ(port.deadlines().size(), c.calls);
    for (const kavro_serial::Clock::time_point given : port.deadlines()) EXPECT_EQ(given, deadline);
  }
}

// A request the port does not take ends the wait for the line at once, by
// the same deadline, with what the send says.
TEST(LinkSend, ARequestNotTakenEndsTheWait) {
  StalledPort port(2, true);
  kavro_serial::LineWait wait;
  wait.request = "SP?\r\n";
  wait.timeout = std::chrono::milliseconds(0);
  try {
    kavro_serial::read_device_line(port, wait, kavro_serial::Trace());
    ADD_FAILURE() << "a line was read";
  } catch (const kavro_serial::SendError& error) {
    EXPECT_STREQ(error.what(), "port COM4 took 2 of 5 bytes in 0 s; the device is not reading what it is sent");
  }
  EXPECT_EQ(port.deadlines().size(), 1u);
}

// A device that never stops sending: every read hands over more bytes.
class FloodingPort : public kavro_serial::SerialPort {
 public:
  std::size_t read_some(char* buffer, std::size_t capacity, kavro_serial::Clock::time_point) override {
    ++reads_;
    if (reads_ > 1000) return 0;  // ends a wait that would never end
    std::fill_n(buffer, capacity, 'x');
    return capacity;
  }
  std::size_t write_all(std::string_view bytes, kavro_serial::Clock::time_point) override { return bytes.size(); }
  bool drain(kavro_serial::Clock::time_point) override { return true; }
  const std::string& name() const override { return name_; }
  int reads() const { return reads_; }

 private:
  int reads_ = 0;
  std::string name_ = "COM4";
};

// Past the deadline the wait reads once more, for what already waits, and
// ends: a device that keeps sending cannot keep it open.
TEST(LinkRead, ADeviceThatKeepsSendingCannotOutlastTheDeadline) {
  FloodingPort port;
  kavro_serial::LineWait wait;
  wait.timeout = std::chrono::milliseconds(0);
  try {
    kavro_serial::read_device_line(port, wait, kavro_serial::Trace());
    ADD_FAILURE() << "a line was read";
  } catch (const kavro_serial::NoLineError& error) {
    EXPECT_EQ(error.bytes_seen(), 4096u);
  }
  EXPECT_EQ(port.reads(), 1);
}

#ifndef _WIN32

// A line that reached the port in time is the device's answer, even when
// the host looks only after the deadline (a busy machine wakes it late).
TEST(LinkRead, ALineThatCameInTimeIsTakenByALateLook) {
  int device = -1, held = -1;
  char pty[PATH_MAX] = {};
  ASSERT_EQ(openpty(&device, &held, pty, nullptr, nullptr), 0) << errno;
  const std::unique_ptr<kavro_serial::SerialPort> port = kavro_serial::open_serial_port(pty, {});
  const std::string line = "SP#" + std::string(544, '0');
  const std::string sent = line + "\r\n";
  ASSERT_EQ(write(device, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  ASSERT_TRUE(kavro_test::wait_until_queued(held, sent.size())) << "the line did not reach the port";
  kavro_serial::LineWait wait;
  const kavro_serial::Clock::time_point deadline = kavro_serial::Clock::now() - std::chrono::seconds(1);
  EXPECT_EQ(kavro_serial::read_device_line(*port, wait, kavro_serial::Trace(), deadline), line);
  close(held);
  close(device);
}

class FakeSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(KAVRO_TEST_WORK_DIR) / "sysfs" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root_);
    fs::create_directories(root_ / "sys" / "class" / "tty");
    fs::create_directories(root_ / "dev" / "serial" / "by-id");
  }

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
    fs::create_directory_symlink(fs::relative(device_folder, root_ / "sys" / "class" / "tty" / name),
                                 root_ / "sys" / "class" / "tty" / name / "device");
  }

  void driver(const std::string& device, const std::string& name) {
    fs::create_directories(root_ / "sys" / "bus" / "drivers" / name);
    const fs::path link = root_ / "sys" / "devices" / device / "driver";
    fs::create_directory_symlink(fs::relative(root_ / "sys" / "bus" / "drivers" / name, link.parent_path()), link);
  }

  std::vector<PortInfo> list() {
    return kavro_serial::list_serial_ports_in((root_ / "sys").string(), (root_ / "dev").string());
  }

  fs::path root_;
};

TEST_F(FakeSysfs, UsbPortsWithTheirIdsAndStableNames) {
  const std::string usb_device = "pci0000:00/0000:00:14.0/usb1/1-2";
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
  tty("ttyS4", "platform/serial8250/tty/ttyS4");
  driver("platform/serial8250/tty/ttyS4", "serial8250");
  // A virtual terminal has no device behind it.
  fs::create_directories(root_ / "sys/class/tty/tty1");
  fs::create_symlink("../../ttyUSB0", root_ / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");

  const std::vector<PortInfo> ports = list();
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
}

TEST_F(FakeSysfs, EmptyTreeListsNothing) { EXPECT_TRUE(list().empty()); }

#endif

}  // namespace
