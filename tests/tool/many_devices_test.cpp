// kavro-sp setting up several devices at once, against three to five
// stand-in devices on real pseudo-terminals: a batch by --port and by --all,
// a device that stays silent or refuses the line while the others are
// written, each device's own values from a CSV file and every way that file
// can be wrong, a profile limited to some groups, a dry run, a device that
// appears while kavro-sp waits for it, and the usb: selectors.
//
// Natively, each stand-in shows itself as a USB device in a tree laid out
// as sysfs and /dev are (kavro-device-sim --sysfs-root), and kavro-sp lists
// that tree (KAVRO_SYSFS_ROOT). A Windows build runs the cases that name
// ports by COM names with kavro-sp.exe under Wine, each stand-in linked as
// COM21, COM22, ... in the prefix's dosdevices folder; Windows lists its
// ports through SetupAPI, which knows no stand-in, so the cases of --all
// and usb: are the native run's. The variables are serial_device_test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/line_loading.h"
#include "host/settings_catalog.h"
#include "serial/serial_port.h"
#include "support/background_process.h"
#include "support/child_process.h"
#include "support/json_tree.h"
#include "support/tool_under_test.h"
#include "support/work_folder.h"

namespace {

namespace fs = std::filesystem;
using kavro_test::file_contents;

// Long enough for a Wine start on a busy machine; a hang fails, not waits.
constexpr std::chrono::milliseconds kRunLimit{180000};

// The stand-in's default request, as kavro-sp's --request takes it.
constexpr const char* kRequest = "SP?\\r\\n";

// The --timeout of a batch with a device that fails by its deadline: short,
// so that the failing one ends soon, and time enough for each working
// stand-in's exchange on a busy machine, under Wine too.
constexpr const char* kBatchTimeout = "2";

// The first COM number the stand-ins get under Wine: far from the COM7
// and COM9 serial_device_test uses, which may run at the same time in the
// same prefix.
constexpr int kFirstComNumber = 21;

std::string as_lf(std::string text) {
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  return text;
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

// The columns of the table's row for `port`, split at runs of blanks; empty
// when the table has no such row.
std::vector<std::string> table_row(const std::string& output, const std::string& port) {
  const std::string text = as_lf(output);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    if (line.rfind(port + "  ", 0) == 0) {
      std::vector<std::string> columns;
      std::size_t at = 0;
      while (at < line.size()) {
        const std::size_t gap = line.find("  ", at);
        columns.push_back(line.substr(at, gap - at));
        if (gap == std::string::npos) break;
        at = line.find_first_not_of(' ', gap);
      }
      return columns;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

// The value of `key` in a settings line.
std::string value_in(const std::string& line, const std::string& key) {
  kavro_host::load_exact_line(line, "the line");
  const kavro_host::SettingValue value = kavro_host::read_setting(*kavro_host::find_setting(key));
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return std::to_string(std::get<std::int64_t>(value));
}

class ManyDevicesTest : public ::testing::Test {
 protected:
  struct Device {
    std::unique_ptr<kavro_test::StandInDevice> process;
    std::string serial;
    std::string port;  // as kavro-sp names it
    fs::path record;
  };

  void SetUp() override {
    tool_ = kavro_test::ToolUnderTest::from_environment(KAVRO_SP_PROGRAM);
    wine_prefix_ = tool_.wine_prefix;
    folder_ = kavro_test::fresh_work_folder(fs::path(KAVRO_TEST_WORK_DIR) / (under_wine() ? "wine" : "native"));
    example_ = file_contents(fs::path(KAVRO_EXAMPLES_DIR) / "device-settings.sp");
    // Every write saves a backup; this test's go to its own folder.
    if (under_wine()) {
      setenv("KAVRO_BACKUPS", path_for(backups()).c_str(), 1);
    } else {
      unsetenv("KAVRO_BACKUPS");
      setenv("XDG_STATE_HOME", (folder_ / "state").c_str(), 1);
      setenv("KAVRO_SYSFS_ROOT", tree().c_str(), 1);
    }
    unsetenv("KAVRO_PORT");
    unsetenv("KAVRO_REQUEST");
  }

  void TearDown() override {
    devices_.clear();
    std::error_code ignored;
    for (const fs::path& link : com_links_) fs::remove(link, ignored);
    unsetenv("KAVRO_SYSFS_ROOT");
  }

  bool under_wine() const { return !wine_prefix_.empty(); }
  fs::path tree() const { return folder_ / "tree"; }
  fs::path backups() const { return folder_ / "state" / "kavro-sp" / "backups"; }
  std::string path_for(const fs::path& path) const { return under_wine() ? "Z:" + path.string() : path.string(); }

  // The name a port would have under Wine for the stand-in `index`.
  static std::string com_name(std::size_t index) { return "COM" + std::to_string(kFirstComNumber + index); }

  // Links COM`number` in the prefix to `pty`.
  void link_com_port(const std::string& name, const std::string& pty) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return static_cast<char>(std::tolower(c)); });
    const fs::path link = wine_prefix_ / "dosdevices" / lower;
    std::error_code ignored;
    fs::remove(link, ignored);
    fs::create_symlink(pty, link);
    com_links_.push_back(link);
  }

  // The stand-in's port as the listing of the tree names it.
  std::string listed_port(const std::string& serial) const {
    for (const kavro_serial::PortInfo& port :
         kavro_serial::list_serial_ports_in((tree() / "sys").string(), (tree() / "dev").string())) {
      if (port.serial_number == serial) return port.path;
    }
    throw std::runtime_error("the stand-in " + serial + " is not in the tree");
  }

  // Starts a stand-in with the example's settings: natively a USB device
  // with `ids` and `serial` in the tree, under Wine the next COM port.
  // Returns its index.
  std::size_t start(const std::string& serial, std::vector<std::string> options = {},
                    const std::string& ids = "0403:6001", bool linked = true) {
    Device device;
    device.serial = serial;
    device.record = folder_ / ("received-" + serial + ".bin");
    options.insert(options.begin(), {"--record", device.record.string()});
    if (!under_wine()) options.insert(options.end(), {"--usb", ids + ":" + serial, "--sysfs-root", tree().string()});
    device.process = std::make_unique<kavro_test::StandInDevice>(
        KAVRO_DEVICE_SIM, fs::path(KAVRO_EXAMPLES_DIR) / "device-settings.sp", options, folder_);
    if (under_wine()) {
      device.port = com_name(devices_.size());
      if (linked) link_com_port(device.port, device.process->port());
    } else {
      device.port = listed_port(serial);
    }
    devices_.push_back(std::move(device));
    return devices_.size() - 1;
  }

  const std::string& port(std::size_t index) const { return devices_[index].port; }

  // How the table names the device: its USB serial number natively; under
  // Wine, where no port has one, its pm_name.
  std::string device_name(std::size_t index) const { return under_wine() ? "KAVRO-FM-0417" : devices_[index].serial; }

  // The last settings line the stand-in received, "" for none. Stops it,
  // so that every byte it received is on record.
  std::string line_received(std::size_t index) {
    devices_[index].process.reset();
    const std::string received = file_contents(devices_[index].record);
    const std::size_t at = received.rfind("SP#");
    if (at == std::string::npos) return "";
    return received.substr(at, received.find('\n', at) - at + 1);
  }

  // Every port, each behind its own --port.
  std::vector<std::string> every_port() const {
    std::vector<std::string> words;
    for (const Device& device : devices_) words.insert(words.end(), {"--port", device.port});
    return words;
  }

  kavro_test::ChildResult run_tool(std::vector<std::string> arguments, const std::string& input = "") {
    kavro_test::ChildRun run = tool_.run_of(arguments);
    run.working_folder = folder_;
    run.input_bytes = input;
    run.timeout = kRunLimit;
    kavro_test::ChildResult result = kavro_test::run_child(run);
    result.standard_output = as_lf(result.standard_output);
    result.standard_error = as_lf(result.standard_error);
    return result;
  }

  std::vector<std::string> backup_names() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(backups(), ignored)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  kavro_test::ToolUnderTest tool_;  // how this run starts kavro-sp
  fs::path wine_prefix_;
  fs::path folder_;
  std::string example_;
  std::vector<Device> devices_;
  std::vector<fs::path> com_links_;
};

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// --- a batch ------------------------------------------------------------------

TEST_F(ManyDevicesTest, BatchByPortWritesEveryDevice) {
  for (const char* serial : {"KV0001", "KV0002", "KV0003", "KV0004"}) start(serial);
  const kavro_test::ChildResult result =
      run_tool(joined({"set", "--request", kRequest, "--yes", "mqtt_host=broker.site-9.example"}, every_port()));
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_error, "");
  // The changes of every device, then the table.
  EXPECT_EQ(result.standard_output.rfind(port(0) + " (" + device_name(0) +
                                             "):\n  mqtt_host: \"broker.example.net\" -> "
                                             "\"broker.site-9.example\"\n",
                                         0),
            0u)
      << result.standard_output;
  EXPECT_NE(result.standard_output.find("\nport "), std::string::npos) << result.standard_output;
  EXPECT_NE(result.standard_output.find("\n4 devices: 4 written\n"), std::string::npos) << result.standard_output;
  for (std::size_t index = 0; index < 4; ++index) {
    SCOPED_TRACE(port(index));
    const std::vector<std::string> row = table_row(result.standard_output, port(index));
    ASSERT_EQ(row.size(), 4u) << result.standard_output;
    EXPECT_EQ(row[1], device_name(index));
    EXPECT_EQ(row[2], "written");
    // Each device was backed up before its write, the backup named in the table.
    std::string backup = row[3];
    std::replace(backup.begin(), backup.end(), '\\', '/');
    EXPECT_EQ(backup.rfind(path_for(backups()) + "/", 0), 0u) << backup;
    EXPECT_EQ(value_in(line_received(index), "mqtt_host"), "broker.site-9.example");
  }
  EXPECT_EQ(backup_names().size(), 8u);  // a backup and the line written beside it, per device
}

TEST_F(ManyDevicesTest, AllMeansEveryUsbPortAndNoOther) {
  if (under_wine()) GTEST_SKIP() << "Windows lists no stand-in among its ports";
  for (const char* serial : {"KV0001", "KV0002", "KV0003"}) start(serial);
  // A port with no USB device behind it, in the same tree.
  kavro_test::StandInDevice builtin(
      KAVRO_DEVICE_SIM, fs::path(KAVRO_EXAMPLES_DIR) / "device-settings.sp",
      {"--record", (folder_ / "received-builtin.bin").string(), "--sysfs-root", tree().string()}, folder_);
  const kavro_test::ChildResult result =
      run_tool({"set", "--all", "--request", kRequest, "--yes", "--no-backup", "wifi_name=Site-9"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_NE(result.standard_output.find("\n3 devices: 3 written\n"), std::string::npos) << result.standard_output;
  EXPECT_TRUE(table_row(result.standard_output, (tree() / "dev" / "ttyS0").string()).empty()) << result.standard_output;
  for (std::size_t index = 0; index < 3; ++index) EXPECT_EQ(value_in(line_received(index), "wifi_name"), "Site-9");
  EXPECT_EQ(file_contents(folder_ / "received-builtin.bin").find("SP#"), std::string::npos);
  EXPECT_TRUE(backup_names().empty());
}

// One device that cannot be read, or will not take the line: the others are
// written all the same, and the table and the exit status say which. With
// --stop-on-error nothing more is done once one has failed: a device that
// cannot be read stops the batch before any write, as every device is read
// first.
TEST_F(ManyDevicesTest, OneFailingDeviceLeavesTheOthersWritten) {
  const struct {
    int line;
    const char* name;
    std::vector<std::string> misbehaviour;
    std::vector<std::string> options;
    std::vector<std::string> results;  // of the three devices
    const char* told;                  // on standard error, behind the middle device's port
    bool backed_up;                    // the middle device
  } cases[] = {
      {__LINE__,
       "a silent device",
       {"--silent"},
       {},
       {"written", "failed (read)", "written"},
       "no settings line from port ",
       false},
      {__LINE__,
       "a device that keeps its line",
       {"--refuse"},
       {},
       {"written", "failed (verify)", "written"},
       "verify failed: the line was sent, but the device on ",
       true},
      {__LINE__,
       "a silent device, stopping there",
       {"--silent"},
       {"--stop-on-error"},
       {"not tried", "failed (read)", "not tried"},
       "no settings line from port ",
       false},
      {__LINE__,
       "a device that keeps its line, stopping there",
       {"--refuse"},
       {"--stop-on-error"},
       {"written", "failed (verify)", "not tried"},
       "verify failed: the line was sent, but the device on ",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case at line " << c.line << ": " << c.name);
    devices_.clear();
    for (const fs::path& link : com_links_) fs::remove(link);
    com_links_.clear();
    fs::remove_all(backups());
    start("KV0001");
    start("KV0002", c.misbehaviour);
    start("KV0003");
    std::vector<std::string> arguments = {"set",         "--request", kRequest,         "--timeout",
                                          kBatchTimeout, "--yes",     "pm_name=FM-0099"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const kavro_test::ChildResult result = run_tool(joined(arguments, every_port()));
    EXPECT_EQ(result.exit_status, 11) << result.standard_error;
    for (std::size_t index = 0; index < 3; ++index) {
      const std::vector<std::string> row = table_row(result.standard_output, port(index));
      ASSERT_EQ(row.size(), 4u) << result.standard_output;
      EXPECT_EQ(row[2], c.results[index]) << port(index);
    }
    EXPECT_EQ(table_row(result.standard_output, port(1))[3] != "-", c.backed_up);
    // A device that could not be read is named by its port alone under
    // Wine, where its name would have come from its line.
    const bool unnamed = under_wine() && c.results[1] == std::string("failed (read)");
    EXPECT_NE(result.standard_error.find("kavro-sp: " + port(1) + (unnamed ? "" : " (" + device_name(1) + ")") + ": " +
                                         c.told),
              std::string::npos)
        << result.standard_error;
    EXPECT_NE(result.standard_error.find("kavro-sp: 1 of 3 devices failed"), std::string::npos)
        << result.standard_error;
    EXPECT_NE(result.standard_error.find("(exit status 11)"), std::string::npos) << result.standard_error;
    for (const std::size_t index : {0u, 2u}) {
      const std::string line = line_received(index);
      if (c.results[index] == "written") {
        EXPECT_EQ(value_in(line, "pm_name"), "FM-0099");
      } else {
        EXPECT_EQ(line, "") << port(index);
      }
    }
  }
}

// --- each device's own values ---------------------------------------------------

TEST_F(ManyDevicesTest, EachDeviceGetsItsRowOnTopOfTheProfile) {
  for (const char* serial : {"KV0001", "KV0002", "KV0003"}) start(serial);
  // A site's profile; only its MQTT group applies, so its Wi-Fi stays out.
  write_file(folder_ / "site.json",
             R"({"format": "kavro-sp settings", "format_version": 1, "settings": {"mqtt_host": "broker.site-9",)"
             R"( "mqtt_port": 8883, "wifi_name": "Other-Net"}})");
  // The device column: natively the USB serial number, under Wine the COM
  // name. A cell is the text itself: the backslash and the comma stay.
  const std::string column = under_wine() ? "port" : "usb_serial";
  const auto device_cell = [this](std::size_t index) { return under_wine() ? port(index) : devices_[index].serial; };
  write_file(folder_ / "devices.csv", column + ",pm_name,mqtt_topic\r\n" + device_cell(2) +
                                          ",FM-0003,site-9/fm-0003\r\n" + device_cell(0) +
                                          ",\"FM-0001, hall\",site-9\\fm-0001\r\n" + device_cell(1) + ",FM-0002,\r\n");
  const kavro_test::ChildResult result =
      run_tool({"set", "--each", path_for(folder_ / "devices.csv"), "--from", path_for(folder_ / "site.json"), "--only",
                "mqtt", "--request", kRequest, "--yes", "--no-backup"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_NE(result.standard_output.find("\n3 devices: 3 written\n"), std::string::npos) << result.standard_output;
  const struct {
    std::size_t device;
    const char* pm_name;
    const char* mqtt_topic;
  } expected[] = {
      {0, "FM-0001, hall", "site-9\\fm-0001"},
      {1, "FM-0002", "kavro/site-12/fm-0417/vibration"},  // an empty cell: nothing of its own
      {2, "FM-0003", "site-9/fm-0003"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(port(e.device));
    const std::string line = line_received(e.device);
    EXPECT_EQ(value_in(line, "pm_name"), e.pm_name);
    EXPECT_EQ(value_in(line, "mqtt_topic"), e.mqtt_topic);
    EXPECT_EQ(value_in(line, "mqtt_host"), "broker.site-9");
    EXPECT_EQ(value_in(line, "mqtt_port"), "8883");
    EXPECT_EQ(value_in(line, "wifi_name"), "SiteNet-12");
  }
}

TEST_F(ManyDevicesTest, ExceptKeepsAllButTheGroupsNamed) {
  for (const char* serial : {"KV0001", "KV0002", "KV0003"}) start(serial);
  write_file(folder_ / "site.json",
             R"({"format": "kavro-sp settings", "format_version": 1, "settings": {"mqtt_host": "broker.site-9",)"
             R"( "wifi_name": "Other-Net", "timezone": -5}, "record_bytes": {"reserved": "DEADBEEF"}})");
  const kavro_test::ChildResult result =
      run_tool(joined({"set", "--from", path_for(folder_ / "site.json"), "--except", "Wi-Fi, clock and time zone",
                       "--request", kRequest, "--yes", "--no-backup"},
                      every_port()));
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  for (std::size_t index = 0; index < 3; ++index) {
    const std::string line = line_received(index);
    EXPECT_EQ(value_in(line, "mqtt_host"), "broker.site-9");
    EXPECT_EQ(value_in(line, "wifi_name"), "SiteNet-12");
    EXPECT_EQ(value_in(line, "timezone"), "1");
    EXPECT_NE(line.find("DEADBEEF"), std::string::npos) << "the reserved bytes belong to no group";
  }
}

// Every fault of the devices file stops the batch before a byte is written,
// naming the row and the column, and never a cell's value.
TEST_F(ManyDevicesTest, EachFileFaultsStopEverythingBeforeAnyWrite) {
  for (const char* serial : {"KV0001", "KV0002", "KV0003"}) start(serial);
  const std::string column = under_wine() ? "port" : "usb_serial";
  const auto cell = [this](std::size_t index) { return under_wine() ? port(index) : devices_[index].serial; };
  const std::string absent = under_wine() ? "COM29" : "KV0009";
  const struct {
    int line;
    const char* name;
    std::string csv;
    bool batch_by_port;  // the batch named by --port, not by the rows
    std::string message;
  } cases[] = {
      {__LINE__, "a row whose device is not found",
       column + ",pm_name\r\n" + cell(0) + ",FM-1\r\n" + absent + ",FM-9\r\n", false,
       "kavro-sp: devices.csv row 3, column 1 (" + column + "): its device is not present, so nothing was written: "},
      {__LINE__, "a key the tool does not know", column + ",pm_nam\r\n" + cell(0) + ",FM-1\r\n", false,
       "kavro-sp: devices.csv row 1, column 2: \"pm_nam\" is no key (did you mean \"pm_name\"?)\n"},
      {__LINE__, "a bad value",
       column + ",mqtt_port,wifi_password\r\n" + cell(0) + ",1883,\r\n" + cell(1) +
           ",80x,pass-word-too-long-for-its-field\r\n",
       false,
       "kavro-sp: devices.csv row 3, column 2 (mqtt_port): the value for mqtt_port is not a number (decimal, or "
       "hexadecimal after 0x)\nkavro-sp: devices.csv row 3, column 3 (wifi_password): the value for wifi_password "
       "is 32 bytes long, but wifi_password holds at most 19 bytes\n"},
      {__LINE__, "a device twice", column + ",pm_name\r\n" + cell(0) + ",FM-1\r\n" + cell(0) + ",FM-2\r\n", false,
       "kavro-sp: devices.csv row 3, column 1 (" + column +
           ") names the same device as row 2; give each device one row\n"},
      {__LINE__, "a device twice by two of its names",
       "port,pm_name\r\n" + port(1) + ",FM-1\r\n" + (under_wine() ? "com22" : "usb:" + devices_[1].serial) +
           ",FM-2\r\n",
       false,
       "kavro-sp: devices.csv row 3, column 1 (port) names the same device as row 2; give each device one row\n"},
      {__LINE__, "a device of the batch without its row",
       column + ",pm_name\r\n" + cell(0) + ",FM-1\r\n" + cell(1) + ",FM-2\r\n", true,
       "kavro-sp: the device on " + port(2) + " (" + device_name(2) + ") has no row in "},
      {__LINE__, "a row for no device of the batch",
       column + ",pm_name\r\n" + cell(0) + ",FM-1\r\n" + cell(1) + ",FM-2\r\n" + cell(2) + ",FM-3\r\n" + absent +
           ",FM-9\r\n",
       true, "kavro-sp: devices.csv row 5, column 1 (" + column + ") names no device of this batch; "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case at line " << c.line << ": " << c.name);
    write_file(folder_ / "devices.csv", c.csv);
    std::vector<std::string> arguments = {"set",   "--each",    "devices.csv", "--request",       kRequest,
                                          "--yes", "--timeout", kBatchTimeout, "wifi_name=Site-9"};
    if (c.batch_by_port) arguments = joined(arguments, every_port());
    const kavro_test::ChildResult result = run_tool(arguments);
    EXPECT_EQ(result.exit_status, 1) << result.standard_error;
    EXPECT_NE(result.standard_error.find(c.message), std::string::npos) << result.standard_error;
    EXPECT_EQ(result.standard_error.find("pass-word"), std::string::npos) << result.standard_error;
    EXPECT_EQ(result.standard_output, "");
    EXPECT_TRUE(backup_names().empty());
  }
  for (std::size_t index = 0; index < 3; ++index) EXPECT_EQ(line_received(index), "") << port(index);
}

// --- a preview, a wait ------------------------------------------------------------

TEST_F(ManyDevicesTest, DryRunShowsEveryDeviceAndWritesNothing) {
  for (const char* serial : {"KV0001", "KV0002", "KV0003"}) start(serial);
  // No --yes and no terminal: a dry run asks nothing.
  const kavro_test::ChildResult result = run_tool(
      joined({"set", "--dry-run", "--request", kRequest, "mqtt_port=8883", "pm_name=KAVRO-FM-0417"}, every_port()));
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  for (std::size_t index = 0; index < 3; ++index) {
    EXPECT_NE(result.standard_output.find(port(index) + " (" + device_name(index) + "):\n  mqtt_port: 1883 -> 8883\n"),
              std::string::npos)
        << result.standard_output;
    EXPECT_EQ(table_row(result.standard_output, port(index)).at(2), "would change");
  }
  EXPECT_NE(result.standard_output.find("\n3 devices: 3 would change\n"), std::string::npos);
  EXPECT_TRUE(backup_names().empty());
  for (std::size_t index = 0; index < 3; ++index) EXPECT_EQ(line_received(index), "") << port(index);
}

// A device that appears while kavro-sp waits for it is taken; without
// --wait, one not present is an error at once.
TEST_F(ManyDevicesTest, WaitsForADeviceThatAppearsLater) {
  start("KV0001");
  const std::string late = under_wine() ? com_name(1) : "usb:KV0005";
  kavro_test::ChildResult result = run_tool({"read", "--port", late, "--request", kRequest});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.standard_error.find(under_wine() ? "port COM22 does not exist"
                                                    : "no port present matches usb:KV0005 (the USB serial number "
                                                      "KV0005)"),
            std::string::npos)
      << result.standard_error;

  std::atomic<bool> ended{false};
  std::thread waiting([&] {
    result = run_tool({"set", "--port", port(0), "--port", late, "--wait=120", "--request", kRequest, "--yes",
                       "--no-backup", "pm_name=FM-0005"});
    ended = true;
  });
  // Plugged in after a while, well within the wait: the run must still be
  // waiting then, so the device appeared during the wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const bool waited = !ended;
  if (under_wine()) {
    start("KV0005", {}, "0403:6001", false);
    link_com_port(late, devices_.back().process->port());
  } else {
    start("KV0005");
  }
  waiting.join();
  EXPECT_TRUE(waited) << "kavro-sp ended before the device appeared: " << result.standard_error;
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_NE(result.standard_output.find("\n2 devices: 2 written\n"), std::string::npos) << result.standard_output;
  EXPECT_EQ(value_in(line_received(1), "pm_name"), "FM-0005");
}

// --- the usb: selectors ------------------------------------------------------------

// Under Wine, a selector is matched against the ports Windows lists, with
// the USB ids and serial number Windows gives their devices (the reading of
// those is serial_ports_test's); no stand-in is among them, so a selector
// there is refused as one that matches nothing, and says so.
TEST_F(ManyDevicesTest, UsbSelectorsUnderWindowsMatchWhatWindowsLists) {
  if (!under_wine()) GTEST_SKIP() << "the native run has its own cases";
  start("KV0001");
  const struct {
    int line;
    std::vector<std::string> arguments;
    std::string told;
  } cases[] = {
      {__LINE__,
       {"read", "--port", "usb:KV0001"},
       "kavro-sp: no port present matches usb:KV0001 (the USB serial number KV0001)\n"
       "kavro-sp: \"kavro-sp ports\" lists the ports present\n"},
      {__LINE__,
       {"set", "--all", "--port", "usb:0403:6001", "--yes", "pm_name=FM-1"},
       "kavro-sp: --all: no port present matches usb:0403:6001; see what is present with \"kavro-sp ports\"\n"},
      {__LINE__,
       {"show", "--port", port(0), "--port", "usb:kv0001"},
       "kavro-sp: usb:kv0001: no port present matches usb:kv0001 (the USB serial number kv0001)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case at line " << c.line);
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--request", kRequest, "--timeout", "2"});
    const kavro_test::ChildResult result = run_tool(arguments);
    EXPECT_NE(result.exit_status, 0);
    EXPECT_NE(result.standard_error.find(c.told), std::string::npos) << result.standard_error;
  }
  EXPECT_EQ(line_received(0), "");
}

TEST_F(ManyDevicesTest, UsbSelectorsMatchOneSeveralOrNone) {
  if (under_wine()) GTEST_SKIP() << "Windows lists no stand-in among its ports";
  start("KV0001");
  start("KV0002");
  start("KV0003", {}, "10c4:ea60");
  const struct {
    int line;
    std::vector<std::string> arguments;
    int status;
    std::string found;  // in standard output, or standard error when refused
  } cases[] = {
      {__LINE__, {"read", "--port", "usb:KV0002"}, 0, as_lf(example_)},
      {__LINE__, {"read", "--port", "usb:kv0003"}, 0, as_lf(example_)},
      {__LINE__, {"read", "--port", "usb:10c4:ea60"}, 0, as_lf(example_)},
      {__LINE__,
       {"read", "--port", "usb:0403:6001"},
       1,
       "kavro-sp: 2 ports match usb:0403:6001 (USB vendor 0403, product 6001); name one by its serial number or its "
       "path:\n  " +
           port(0) + "  usb:KV0001\n  " + port(1) +
           "  usb:KV0002\nkavro-sp: \"kavro-sp ports\" lists the ports present\n"},
      {__LINE__,
       {"read", "--port", "usb:KV0009"},
       1,
       "kavro-sp: no port present matches usb:KV0009 (the USB serial number KV0009)\n"},
      {__LINE__, {"show", "--all", "--port", "usb:0403:6001"}, 0, "\n2 devices: 2 read\n"},
      {__LINE__, {"ports"}, 0, port(2) + "  USB 10c4:ea60  kavro-device-sim  stand-in device  serial KV0003\n"},
      {__LINE__, {"ports"}, 0, "\n  --port usb:KV0003\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case at line " << c.line);
    std::vector<std::string> arguments = c.arguments;
    if (arguments.front() != "ports") arguments.insert(arguments.end(), {"--request", kRequest});
    const kavro_test::ChildResult result = run_tool(arguments);
    EXPECT_EQ(result.exit_status, c.status) << result.standard_error;
    const std::string& where = c.status == 0 ? result.standard_output : result.standard_error;
    EXPECT_NE(where.find(c.found), std::string::npos) << where;
  }
  // KAVRO_PORT takes a selector as --port does.
  setenv("KAVRO_PORT", "usb:KV0001", 1);
  const kavro_test::ChildResult result = run_tool({"read", "--request", kRequest});
  unsetenv("KAVRO_PORT");
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output, as_lf(example_));
}

// --- show and read for a batch, the table for programs ------------------------------

TEST_F(ManyDevicesTest, ShowReadAndJsonForABatch) {
  for (const char* serial : {"KV0001", "KV0002", "KV0003"}) start(serial);
  kavro_test::ChildResult result = run_tool(joined({"show", "--request", kRequest}, every_port()));
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  for (std::size_t index = 0; index < 3; ++index) {
    EXPECT_NE(result.standard_output.find(port(index) + " (" + device_name(index) + "):\ndevice\n  version        3\n"),
              std::string::npos)
        << result.standard_output;
  }

  result = run_tool(joined({"read", "--request", kRequest, "-o", path_for(folder_ / "lines")}, every_port()));
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  for (std::size_t index = 0; index < 3; ++index) {
    const std::vector<std::string> row = table_row(result.standard_output, port(index));
    ASSERT_EQ(row.size(), 4u) << result.standard_output;
    EXPECT_EQ(row[2], "read");
  }
  // Under Wine the three share a pm_name, and their files are told apart.
  const std::vector<std::string> files = kavro_test::folder_entries(folder_ / "lines");
  const std::vector<std::string> expected_files =
      under_wine() ? std::vector<std::string>{"KAVRO-FM-0417-2.sp", "KAVRO-FM-0417-3.sp", "KAVRO-FM-0417.sp"}
                   : std::vector<std::string>{"KV0001.sp", "KV0002.sp", "KV0003.sp"};
  EXPECT_EQ(files, expected_files);
  for (const std::string& file : files) EXPECT_EQ(file_contents(folder_ / "lines" / file), example_);

  // --json: standard output is the document alone.
  devices_.clear();
  for (const fs::path& link : com_links_) fs::remove(link);
  com_links_.clear();
  start("KV0001");
  start("KV0002", {"--silent"});
  result = run_tool(joined(
      {"set", "--json", "--request", kRequest, "--timeout", kBatchTimeout, "--yes", "pm_name=FM-7"}, every_port()));
  EXPECT_EQ(result.exit_status, 11) << result.standard_error;
  const std::optional<kavro_test::JsonTree> parsed = kavro_test::parse_json_tree(result.standard_output);
  ASSERT_TRUE(parsed) << result.standard_output;
  const kavro_test::JsonTree& document = *parsed;
  const std::vector<kavro_test::JsonTree>& listed = document["devices"].elements;
  ASSERT_EQ(listed.size(), 2u) << result.standard_output;
  EXPECT_TRUE(listed[0]["port"].is_string(port(0)));
  EXPECT_TRUE(listed[0]["result"].is_string("written"));
  ASSERT_EQ(listed[0]["changed"].elements.size(), 1u);
  EXPECT_TRUE(listed[0]["changed"].elements[0].is_string("pm_name"));
  EXPECT_EQ(listed[0]["backup"].kind, kavro_test::JsonTree::Kind::String);
  EXPECT_TRUE(listed[1]["result"].is_string("failed"));
  EXPECT_TRUE(listed[1]["failed_at"].is_string("read"));
  EXPECT_EQ(listed[1]["backup"].kind, kavro_test::JsonTree::Kind::Null);
  ASSERT_TRUE(listed[1].has("backup"));
  EXPECT_EQ(document["summary"]["written"].text, "1");
  EXPECT_EQ(document["summary"]["failed"].text, "1");
  EXPECT_EQ(document["summary"]["devices"].text, "2");
}

}  // namespace
