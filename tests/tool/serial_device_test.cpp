// kavro-sp against the stand-in device on a real pseudo-terminal: every
// way a device misbehaves that the link must survive, the messages for
// what it cannot, and the technician's round trip (read, set, write,
// verify). The same cases run kavro-sp natively and, in a Windows build,
// kavro-sp.exe under Wine, whose COM7 is then a symlink in the prefix's
// dosdevices folder to the stand-in's pseudo-terminal.
//
// For a Wine run the build sets KAVRO_SERIAL_WINE_RUN (the wine-run.sh
// command, its words joined by '|'), KAVRO_SERIAL_WINE_PREFIX and
// KAVRO_SERIAL_PROGRAM (kavro-sp.exe); this program itself, and the
// stand-in, are always native.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/background_process.h"
#include "support/child_process.h"
#include "support/device_output.h"
#include "support/queued_bytes.h"
#include "support/tool_under_test.h"
#include "support/work_folder.h"

namespace {

namespace fs = std::filesystem;
using kavro_test::file_contents;

// Long enough for a Wine start on a busy machine; a hang fails, not waits.
constexpr std::chrono::milliseconds kRunLimit{120000};

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

// Standard output with the line that names the backup of the device's line
// taken out, after checking that it is there: a write to a device says
// where it saved the line the device held.
std::string without_backup_line(const std::string& output) {
  const std::string said = "saved the device's line before this write to ";
  const std::size_t at = output.find(said);
  EXPECT_NE(at, std::string::npos) << "no word of the backup in:\n" << output;
  if (at == std::string::npos) return output;
  const std::size_t end = output.find('\n', at);
  return output.substr(0, at) + output.substr(end == std::string::npos ? output.size() : end + 1);
}

std::string as_lf(std::string text) {
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  return text;
}

// How this run starts kavro-sp and names the stand-in's port to it.
struct ToolUnderTest : kavro_test::ToolUnderTest {
  ToolUnderTest() : kavro_test::ToolUnderTest(from_environment(KAVRO_SP_PROGRAM)) {}

  // The name kavro-sp is given for the pseudo-terminal `pty`: the path
  // natively; under Wine COM7, linked to it in dosdevices.
  std::string port_for(const std::string& pty) const {
    if (!under_wine()) return pty;
    const fs::path link = wine_prefix / "dosdevices" / "com7";
    std::error_code ignored;
    fs::remove(link, ignored);
    fs::create_symlink(pty, link);
    return "COM7";
  }

  // A name that is no port at all.
  std::string missing_port() const { return under_wine() ? "COM9" : "/dev/kavro-no-such-port"; }
};

class SerialDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = kavro_test::fresh_work_folder(fs::path(KAVRO_TEST_WORK_DIR) / (tool_.under_wine() ? "wine" : "native"));
    example_ = file_contents(fs::path(KAVRO_EXAMPLES_DIR) / "device-settings.sp");
    // Every write to the device saves a backup; this test's go here: by the
    // state folder's rule natively, by KAVRO_BACKUPS under Wine, which sets
    // LOCALAPPDATA from its prefix whatever the environment says.
    const fs::path state = folder_ / "state";
    if (tool_.under_wine()) {
      setenv("KAVRO_BACKUPS", tool_.path_for(backups()).c_str(), 1);
    } else {
      unsetenv("KAVRO_BACKUPS");
      setenv("XDG_STATE_HOME", state.c_str(), 1);
    }
  }

  fs::path backups() const { return folder_ / "state" / "kavro-sp" / "backups"; }

  // Starts the stand-in with the example's settings and these options;
  // returns the port's name for kavro-sp.
  std::string start_device(std::vector<std::string> options) {
    options.insert(options.begin(), {"--record", (folder_ / "received.bin").string()});
    device_ = std::make_unique<kavro_test::StandInDevice>(
        KAVRO_DEVICE_SIM, fs::path(KAVRO_EXAMPLES_DIR) / "device-settings.sp", options, folder_);
    return tool_.port_for(device_->port());
  }

  kavro_test::ChildResult run_tool(const std::vector<std::string>& arguments, const std::string& input = "") {
    kavro_test::ChildRun run = tool_.run_of(arguments);
    run.working_folder = folder_;
    run.input_bytes = input;
    run.timeout = kRunLimit;
    kavro_test::ChildResult result = kavro_test::run_child(run);
    result.standard_error = as_lf(result.standard_error);
    return result;
  }

  std::string received() const { return file_contents(folder_ / "received.bin"); }

  ToolUnderTest tool_;
  fs::path folder_;
  std::string example_;
  std::unique_ptr<kavro_test::StandInDevice> device_;
};

// The stand-in's default request, as kavro-sp's --request takes it.
constexpr const char* kRequest = "SP?\\r\\n";

// The --timeout of a case that waits out its deadline and then checks what
// arrived by it: time enough for the stand-in's few hundred bytes on a busy
// machine, under Wine too. A case that gets its line ends as the line does.
constexpr const char* kArrivalTimeout = "2";

struct ReadCase {
  int line;
  const char* name;
  std::vector<std::string> device_options;
  std::vector<std::string> read_options;
  int status;
  const char* message;  // a part of standard error; "" for none at all
};

const ReadCase kReadCases[] = {
    {__LINE__, "clean line", {}, {"--request", kRequest}, 0, ""},
    {__LINE__, "junk before the line", {"--junk"}, {"--request", kRequest}, 0, ""},
    {__LINE__,
     "junk before the line, named",
     {"--junk"},
     {"--request", kRequest, "--verbose"},
     0,
     "kavro-sp: skipped a line of 12 characters: no settings line in it: \"status: idle\"\n"},
    {__LINE__, "line split over writes", {"--split", "6", "--pause-ms", "30"}, {"--request", kRequest}, 0, ""},
    {__LINE__, "LF-only line end", {"--lf-only"}, {"--request", kRequest}, 0, ""},
    {__LINE__, "echoing port", {"--echo"}, {"--request", kRequest}, 0, ""},
    {__LINE__, "line sent by itself", {"--every", "0.2"}, {}, 0, ""},
    {__LINE__,
     "corrupted line then a good one",
     {"--corrupt-first"},
     {"--request", kRequest, "--verbose"},
     0,
     // Positions count from 1, at the 'S'.
     "kavro-sp: skipped a line of 547 characters: the character 'G' at position 104"},
    {__LINE__, "own request text", {"--request", "hello\\r"}, {"--request", "hello\\r"}, 0, ""},
    {__LINE__,
     "silence",
     {"--silent"},
     {"--request", kRequest, "--timeout", "0.5"},
     1,
     "within 0.5 s: nothing arrived at all; check the port, the baud rate and the request text"},
    {__LINE__,
     "wrong request text",
     {"--request", "hello\\r"},
     {"--request", kRequest, "--timeout", "0.5"},
     1,
     "nothing arrived at all"},
    {__LINE__,
     "only junk",
     {"--junk", "--truncate", "30"},
     {"--request", kRequest, "--timeout", kArrivalTimeout},
     1,
     "only junk arrived (30 bytes, no settings line)"},
    {__LINE__,
     "partial line",
     {"--truncate", "200"},
     {"--request", kRequest, "--timeout", kArrivalTimeout},
     1,
     "a partial settings line arrived (200 characters of 547); 200 bytes in all"},
    {__LINE__,
     "corrupted line only",
     {"--corrupt-first", "--truncate", "549"},
     {"--request", kRequest, "--timeout", kArrivalTimeout},
     1,
     "1 line beginning with \"SP#\" arrived, none a valid settings line; 549 bytes in all\nkavro-sp: --verbose names"},
};

TEST_F(SerialDeviceTest, ReadsTheLineWhateverTheDeviceDoes) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(testing::Message() << "case at line " << c.line << ": " << c.name);
    const std::string port = start_device(c.device_options);
    std::vector<std::string> arguments = {"read", "--port", port};
    arguments.insert(arguments.end(), c.read_options.begin(), c.read_options.end());
    const kavro_test::ChildResult result = run_tool(arguments);
    EXPECT_EQ(result.exit_status, c.status) << result.standard_error;
    if (c.status == 0) {
      EXPECT_EQ(result.standard_output, example_);
    } else {
      EXPECT_EQ(result.standard_output, "");
    }
    if (std::string(c.message).empty()) {
      EXPECT_EQ(result.standard_error, "");
    } else {
      EXPECT_NE(result.standard_error.find(c.message), std::string::npos) << result.standard_error;
    }
    device_.reset();
  }
}

// The table of what a device sends (tests/device-output/), through the real
// program on a real port: the stand-in sends a case's bytes on request, and
// read prints the line as the library builds it, or says at the deadline
// what arrived, in the host library's words.
std::string as_built(const std::string& line) {
  std::string built = line;
  for (char& c : built) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return built + "\r\n";
}

TEST_F(SerialDeviceTest, EveryDeviceOutputOfTheTable) {
  for (const kavro_test::DeviceOutputCase& c : kavro_test::device_output_cases(KAVRO_DEVICE_OUTPUT_DIR)) {
    SCOPED_TRACE("case " + c.name);
    const std::string port = start_device({"--send", (fs::path(KAVRO_DEVICE_OUTPUT_DIR) / c.name / "bytes").string()});
    // A line is taken the moment it ends; only a case without one waits
    // for the deadline.
    const kavro_test::ChildResult result =
        run_tool({"read", "--port", port, "--request", kRequest, "--timeout", c.line ? "30" : kArrivalTimeout});
    if (c.line) {
      EXPECT_EQ(result.exit_status, 0) << result.standard_error;
      EXPECT_EQ(result.standard_output, as_built(*c.line));
      EXPECT_EQ(result.standard_error, "");
    } else {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.standard_output, "");
      EXPECT_NE(result.standard_error.find(*c.arrivals), std::string::npos) << result.standard_error;
    }
    device_.reset();
  }
}

// The same bytes saved as a log: show finds the same line in the file.
TEST_F(SerialDeviceTest, TheTablesBytesAsALogShowTheSameLine) {
  for (const kavro_test::DeviceOutputCase& c : kavro_test::device_output_cases(KAVRO_DEVICE_OUTPUT_DIR)) {
    if (!c.line) continue;
    SCOPED_TRACE("case " + c.name);
    write_file(folder_ / "device.log", c.bytes);
    write_file(folder_ / "line.sp", *c.line + "\r\n");
    const kavro_test::ChildResult from_log = run_tool({"show", tool_.path_for(folder_ / "device.log")});
    const kavro_test::ChildResult from_line = run_tool({"show", tool_.path_for(folder_ / "line.sp")});
    EXPECT_EQ(from_log.exit_status, 0) << from_log.standard_error;
    ASSERT_EQ(from_line.exit_status, 0) << from_line.standard_error;
    EXPECT_EQ(from_log.standard_output, from_line.standard_output);
  }
}

TEST_F(SerialDeviceTest, TechnicianRoundTrip) {
  const std::string port = start_device({});
  const std::string saved = tool_.path_for(folder_ / "saved.sp");
  const std::string changed = tool_.path_for(folder_ / "new.sp");

  kavro_test::ChildResult result = run_tool({"read", "--port", port, "--request", kRequest, "-o", saved});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(file_contents(folder_ / "saved.sp"), example_);

  result = run_tool({"set", saved, "wifi_name=X", "-o", changed});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;

  result = run_tool({"write", "--port", port, "--verify", "--request", kRequest, changed});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(
      without_backup_line(as_lf(result.standard_output)),
      "sent the settings line to " + port + "\nverified: the device on " + port + " answered with the settings sent\n");
  // The device holds the new line: asked again, it answers with it.
  result = run_tool({"read", "--port", port, "--request", kRequest});
  EXPECT_EQ(result.standard_output, file_contents(folder_ / "new.sp"));
  EXPECT_NE(result.standard_output, example_);
}

TEST_F(SerialDeviceTest, ShowAndSetThroughThePort) {
  const std::string port = start_device({});
  kavro_test::ChildResult result = run_tool({"show", "--port", port, "--request", kRequest});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  const kavro_test::ChildResult from_file =
      run_tool({"show", tool_.path_for(fs::path(KAVRO_EXAMPLES_DIR) / "device-settings.sp")});
  EXPECT_EQ(result.standard_output, from_file.standard_output);

  result = run_tool({"set", "--port", port, "--request", kRequest, "--yes", "wifi_name=Site-9"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  // The differences first, then what was sent and verified.
  EXPECT_EQ(without_backup_line(as_lf(result.standard_output)),
            "wifi_name: \"SiteNet-12\" -> \"Site-9\"\nsent the settings line to " + port +
                "\nverified: the device on " + port + " answered with the settings sent\n");
  result = run_tool({"show", "--port", port, "--request", kRequest});
  EXPECT_NE(as_lf(result.standard_output).find("wifi_name      Site-9\n"), std::string::npos);

  // Off a terminal, nothing is written without --yes.
  result = run_tool({"set", "--port", port, "--request", kRequest, "wifi_name=Other"});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_NE(result.standard_error.find("give --yes"), std::string::npos) << result.standard_error;
}

// set --port is set with the device as the line's source and destination:
// every case gives what set FILE gives for the device's line, its problems
// word for word, and on success the line the device then holds.
struct SetCase {
  int line;
  const char* name;
  std::vector<std::string> changes;  // after the FILE or --port
  std::string input;                 // standard input
  int status;
};

const SetCase kSetCases[] = {
    {__LINE__, "a settings file, record bytes and all", {"--from", "@WORK@/patch.json"}, "", 0},
    {__LINE__, "a settings file, then a change on top", {"--from", "@WORK@/patch.json", "pm_name=FM-77"}, "", 0},
    {__LINE__, "a key given twice", {"year=2020", "year=2021"}, "", 1},
    {__LINE__, "every bad value at once", {"month=13", "timzone=1", "pm_name=12345678901234567890"}, "", 1},
    {__LINE__, "the password as given, backslashes and all", {"--wifi-password-stdin"}, "a\\b\\x41\n", 0},
    {__LINE__, "the password given twice", {"--wifi-password-stdin", "wifi_password=x"}, "pw\n", 1},
};

TEST_F(SerialDeviceTest, SetThroughThePortChangesAsSetOfAFile) {
  write_file(folder_ / "patch.json",
             R"({"format": "kavro-sp settings", "format_version": 1, "settings": {"pm_name": "Caf\u00e9 7"},)"
             R"( "record_bytes": {"reserved": "DEADBEEF"}})");
  const std::string work = tool_.path_for(folder_);
  const std::string example = tool_.path_for(fs::path(KAVRO_EXAMPLES_DIR) / "device-settings.sp");
  for (const SetCase& c : kSetCases) {
    SCOPED_TRACE(testing::Message() << "case at line " << c.line << ": " << c.name);
    std::vector<std::string> changes;
    for (std::string word : c.changes) {
      if (const std::size_t at = word.find("@WORK@"); at != std::string::npos) word.replace(at, 6, work);
      changes.push_back(word);
    }
    std::vector<std::string> to_file = {"set", example, "-o", tool_.path_for(folder_ / "expected.sp")};
    to_file.insert(to_file.end(), changes.begin(), changes.end());
    const kavro_test::ChildResult from_file = run_tool(to_file, c.input);
    ASSERT_EQ(from_file.exit_status, c.status) << from_file.standard_error;

    const std::string port = start_device({});
    std::vector<std::string> to_device = {"set",    "--port", port, "--request",
                                          kRequest, "--yes",  "-o", tool_.path_for(folder_ / "backup.sp")};
    to_device.insert(to_device.end(), changes.begin(), changes.end());
    const kavro_test::ChildResult from_device = run_tool(to_device, c.input);
    EXPECT_EQ(from_device.exit_status, c.status) << from_device.standard_error;
    EXPECT_EQ(from_device.standard_error, from_file.standard_error);
    if (c.status == 0) {
      // -o saved the line the device held before the change.
      EXPECT_EQ(file_contents(folder_ / "backup.sp"), example_);
      const kavro_test::ChildResult now = run_tool({"read", "--port", port, "--request", kRequest});
      EXPECT_EQ(now.standard_output, file_contents(folder_ / "expected.sp"));
      EXPECT_NE(now.standard_output, example_);
    } else {
      // Nothing but the request reached the device.
      device_.reset();
      EXPECT_EQ(received().find("SP#"), std::string::npos);
    }
    device_.reset();
    fs::remove(folder_ / "expected.sp");
    fs::remove(folder_ / "backup.sp");
  }
}

struct VerifyCase {
  int line;
  const char* name;
  std::vector<std::string> device_options;
  std::vector<std::string> write_options;
  int status;
  const char* message;
};

const VerifyCase kVerifyCases[] = {
    {__LINE__, "answering device", {}, {"--request", kRequest}, 0, ""},
    {__LINE__, "answering device behind an echo", {"--echo"}, {"--request", kRequest}, 0, ""},
    {__LINE__, "device sending by itself", {"--every", "0.2"}, {}, 0, ""},
    {__LINE__,
     "echo alone is no answer",
     {"--echo", "--silent"},
     {"--request", kRequest, "--timeout", "0.5", "--no-backup"},
     1,
     "verify failed: the line was sent, but no settings line from port"},
    {__LINE__,
     "a device that answers once is asked again only on --request",
     {},
     {"--timeout", kArrivalTimeout, "--no-backup"},
     1,
     "only the line sent came back (1 copy): a port or device that echoes, or a device that answered once; 549 "
     "bytes in all\nkavro-sp: a device that answers a line only once cannot be told from a port that echoes it: "
     "give --request"},
    {__LINE__,
     "a silent device",
     {"--silent"},
     {"--request", kRequest, "--timeout", "0.5", "--no-backup"},
     1,
     "kavro-sp: verify failed: the line was sent, but no settings line from port"},
};

TEST_F(SerialDeviceTest, VerifyNeedsTheDevicesOwnAnswer) {
  const std::string changed = (folder_ / "new.sp").string();
  for (const VerifyCase& c : kVerifyCases) {
    SCOPED_TRACE(testing::Message() << "case at line " << c.line << ": " << c.name);
    const std::string port = start_device(c.device_options);
    const kavro_test::ChildResult made = run_tool({"new", "pm_name=FM-0002", "-o", tool_.path_for(changed)});
    ASSERT_EQ(made.exit_status, 0) << made.standard_error;
    std::vector<std::string> arguments = {"write", "--port", port, "--verify"};
    arguments.insert(arguments.end(), c.write_options.begin(), c.write_options.end());
    arguments.push_back(tool_.path_for(changed));
    const kavro_test::ChildResult result = run_tool(arguments);
    EXPECT_EQ(result.exit_status, c.status) << result.standard_error;
    if (std::string(c.message).empty()) {
      EXPECT_EQ(result.standard_error, "");
    } else {
      EXPECT_NE(result.standard_error.find(c.message), std::string::npos) << result.standard_error;
    }
    // Exactly the line, CR LF included, reached the device, and the tool
    // says so whatever the check found.
    EXPECT_NE(received().find(file_contents(changed)), std::string::npos) << received();
    EXPECT_NE(as_lf(result.standard_output).find("sent the settings line to " + port + "\n"), std::string::npos)
        << result.standard_output;
    device_.reset();
  }
}

// A device that has stopped reading, with no flow control to tell the
// host: the port takes no more. Every command that sends gives up by its
// --timeout, says how far it got and what to do, and never hangs (kRunLimit
// ends a hung run, and the case fails). The request counts in the same
// deadline as the line it asks for, the line sent as its check.
struct StallCase {
  int line;
  const char* name;
  std::vector<std::string> device_options;
  std::vector<std::string> arguments;  // @PORT@, @NEW@: the port, a line unlike the device's
  const char* told;                    // a part of standard error
};

const StallCase kStallCases[] = {
    {__LINE__,
     "read, its request",
     {"--stall"},
     {"read", "--port", "@PORT@", "--request", kRequest, "--timeout", "1"},
     "kavro-sp: the request was not sent: port @PORT@ took "},
    {__LINE__,
     "show, its request",
     {"--stall"},
     {"show", "--port", "@PORT@", "--request", kRequest, "--timeout", "1"},
     "kavro-sp: the request was not sent: port @PORT@ took "},
    {__LINE__,
     "write",
     {"--stall"},
     {"write", "--port", "@PORT@", "--no-backup", "--timeout", "1", "@NEW@"},
     "kavro-sp: the settings line was not sent"},
    {__LINE__,
     "write --verify",
     {"--stall"},
     {"write", "--port", "@PORT@", "--verify", "--no-backup", "--timeout", "1", "@NEW@"},
     "kavro-sp: the settings line was not sent"},
    {__LINE__,
     "write after its backup, the device sending by itself",
     {"--stall", "--every", "0.2"},
     {"write", "--port", "@PORT@", "--timeout", "1", "@NEW@"},
     "kavro-sp: the settings line was not sent"},
    {__LINE__,
     "set --port --yes",
     {"--stall", "--every", "0.2"},
     {"set", "--port", "@PORT@", "--yes", "--timeout", "1", "wifi_name=Site-9"},
     "kavro-sp: the settings line was not sent"},
};

TEST_F(SerialDeviceTest, AStalledDeviceEndsEverySendByItsDeadline) {
  const std::string changed = tool_.path_for(folder_ / "new.sp");
  const kavro_test::ChildResult made = run_tool({"new", "pm_name=FM-0002", "-o", changed});
  ASSERT_EQ(made.exit_status, 0) << made.standard_error;
  for (const StallCase& c : kStallCases) {
    SCOPED_TRACE(testing::Message() << "case at line " << c.line << ": " << c.name);
    const std::string port = start_device(c.device_options);
    const auto filled = [&](std::string word) {
      for (const auto& [mark, value] : {std::pair<std::string, std::string>{"@PORT@", port}, {"@NEW@", changed}}) {
        if (const std::size_t at = word.find(mark); at != std::string::npos) word.replace(at, mark.size(), value);
      }
      return word;
    };
    std::vector<std::string> arguments;
    for (const std::string& word : c.arguments) arguments.push_back(filled(word));
    const kavro_test::ChildResult result = run_tool(arguments);
    EXPECT_FALSE(result.timed_out) << "the run hung";
    EXPECT_EQ(result.exit_status, 1) << result.standard_error;
    const std::string& told = result.standard_error;
    EXPECT_NE(told.find(filled(c.told)), std::string::npos) << told;
    const std::string bytes = std::string(" of ") + (filled(c.told).find("request") != std::string::npos ? "5" : "549");
    EXPECT_NE(told.find(bytes + " bytes in "), std::string::npos) << told;
    EXPECT_NE(told.find(" s; the device is not reading what it is sent\n"), std::string::npos) << told;
    EXPECT_NE(told.find("check that the device is on and running, then try again (--timeout gives it longer)\n"),
              std::string::npos)
        << told;
    EXPECT_EQ(result.standard_output.find("sent the settings line"), std::string::npos) << result.standard_output;
    device_.reset();
  }
}

// What a device sent before the port was opened (a line from an earlier
// session, boot noise) is not its answer: the port is emptied as it opens.
// The test plays the device on a pseudo-terminal of its own, so that it
// knows what waits in the port: an old line, and the example's only once
// the request has come.
TEST_F(SerialDeviceTest, BytesFromBeforeTheOpenAreNotTheAnswer) {
  int device = -1, held = -1;
  char pty[PATH_MAX] = {};
  ASSERT_EQ(openpty(&device, &held, pty, nullptr, nullptr), 0) << errno;
  termios raw{};
  ASSERT_EQ(tcgetattr(held, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(held, TCSANOW, &raw), 0);
  const std::string old_line = "SP#" + std::string(544, '0') + "\r\n";
  ASSERT_EQ(write(device, old_line.data(), old_line.size()), static_cast<ssize_t>(old_line.size()));
  ASSERT_TRUE(kavro_test::wait_until_queued(held, old_line.size())) << "the old line did not reach the port";
  std::thread answering([&] {
    std::string received;
    char buffer[256];
    while (received.find("SP?\r\n") == std::string::npos) {
      pollfd waiting{device, POLLIN, 0};
      if (poll(&waiting, 1, static_cast<int>(kRunLimit.count())) <= 0) return;
      const ssize_t got = read(device, buffer, sizeof buffer);
      if (got <= 0) return;
      received.append(buffer, static_cast<std::size_t>(got));
    }
    (void)!write(device, example_.data(), example_.size());
  });
  const kavro_test::ChildResult result = run_tool({"read", "--port", tool_.port_for(pty), "--request", kRequest});
  answering.join();
  close(held);
  close(device);
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output, example_);
}

// A device that keeps its own line answers the write with it: the check
// fails, says that the line went out all the same, and names each setting
// that differs with the value sent and the value answered, the secret
// masked, so that the technician sees what the device holds.
TEST_F(SerialDeviceTest, AFailedVerifyNamesTheValuesThatDiffer) {
  const std::string port = start_device({"--refuse"});
  const std::string changed = (folder_ / "new.sp").string();
  const kavro_test::ChildResult made =
      run_tool({"set", tool_.path_for(fs::path(KAVRO_EXAMPLES_DIR) / "device-settings.sp"), "pm_name=FM-0002",
                "mqtt_port=8883", "wifi_password=other-secret", "-o", tool_.path_for(changed)});
  ASSERT_EQ(made.exit_status, 0) << made.standard_error;
  const kavro_test::ChildResult result =
      run_tool({"write", "--port", port, "--verify", "--request", kRequest, "--no-backup", tool_.path_for(changed)});
  EXPECT_EQ(result.exit_status, 1) << result.standard_error;
  EXPECT_EQ(as_lf(result.standard_output), "sent the settings line to " + port + "\n");
  EXPECT_EQ(result.standard_error,
            "kavro-sp: verify failed: the line was sent, but the device on " + port +
                " answered with other settings (sent -> answered):\n"
                "kavro-sp:   pm_name: \"FM-0002\" -> \"KAVRO-FM-0417\"\n"
                "kavro-sp:   mqtt_port: 8883 -> 1883\n"
                "kavro-sp:   wifi_password: ******** -> ********\n"
                "kavro-sp: the device may not have taken the line: read it back with \"kavro-sp read\"\n");
  EXPECT_EQ(result.standard_error.find("other-secret"), std::string::npos);
  device_.reset();  // every byte it received is on record once it has stopped
  EXPECT_NE(received().find(file_contents(changed)), std::string::npos);
}

TEST_F(SerialDeviceTest, RefusedLineIsNeverSent) {
  const std::string port = start_device({});
  std::string damaged = example_;
  damaged[40] = 'x';
  write_file(folder_ / "damaged.sp", damaged);
  const kavro_test::ChildResult result = run_tool({"write", "--port", port, tool_.path_for(folder_ / "damaged.sp")});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.standard_error.find("is not a hexadecimal digit"), std::string::npos) << result.standard_error;
  EXPECT_EQ(result.standard_output, "");
  device_.reset();  // every byte it received is on record once it has stopped
  EXPECT_EQ(received(), "");
}

TEST_F(SerialDeviceTest, HeldPortIsRefused) {
  if (tool_.under_wine()) {
    // Windows' serial drivers refuse a second open of a port; Wine opens
    // the pseudo-terminal again for every CreateFile, share mode or not.
    GTEST_SKIP() << "Wine does not keep a COM port to its first opener";
  }
  const std::string port = start_device({"--request", "never\\r"});
  // A first kavro-sp holds the port while it waits; its request reaching
  // the device shows it has the port open.
  std::vector<std::string> holder = tool_.command;
  holder.insert(holder.end(), {"read", "--port", port, "--request", "hold\\r", "--timeout", "30"});
  const kavro_test::BackgroundProcess first(holder, folder_);
  while (received().find("hold") == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  const kavro_test::ChildResult second = run_tool({"read", "--port", port, "--timeout", "0.5"});
  EXPECT_EQ(second.exit_status, 1);
  EXPECT_NE(second.standard_error.find("port " + port + " is busy: another program holds it"), std::string::npos)
      << second.standard_error;
  device_.reset();  // and with it the port, which ends the first kavro-sp's wait
}

// With no --port, KAVRO_PORT names the port (the one USB port present is
// the last resort, tested on a fake port list in serial_link_test).
TEST_F(SerialDeviceTest, PortFromTheEnvironment) {
  const std::string port = start_device({});
  setenv("KAVRO_PORT", port.c_str(), 1);
  kavro_test::ChildResult result = run_tool({"read", "--request", kRequest});
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output, example_);

  // KAVRO_BAUD and KAVRO_REQUEST stand in for --baud and --request.
  setenv("KAVRO_REQUEST", kRequest, 1);
  setenv("KAVRO_BAUD", "57600", 1);
  result = run_tool({"read"});
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output, example_);
  setenv("KAVRO_BAUD", "57601", 1);
  result = run_tool({"read"});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_NE(result.standard_error.find("kavro-sp: KAVRO_BAUD is not a supported rate (1200, "), std::string::npos)
      << result.standard_error;
  unsetenv("KAVRO_BAUD");
  unsetenv("KAVRO_REQUEST");

  // A port nobody typed is named with where it came from.
  setenv("KAVRO_PORT", tool_.missing_port().c_str(), 1);
  result = run_tool({"read", "--timeout", "0.5"});
  unsetenv("KAVRO_PORT");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.standard_error.find("does not exist (the port named by KAVRO_PORT)"), std::string::npos)
      << result.standard_error;
}

TEST_F(SerialDeviceTest, AFolderIsNoPort) {
  if (tool_.under_wine()) GTEST_SKIP() << "a COM name never names a folder";
  const kavro_test::ChildResult result = run_tool({"read", "--port", folder_.string(), "--timeout", "0.5"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_error, "kavro-sp: " + folder_.string() +
                                       " is a folder, not a serial port\nkavro-sp: \"kavro-sp ports\" lists the "
                                       "ports present\n");
}

// --link gives the stand-in's port a name of the test's choosing.
TEST_F(SerialDeviceTest, StandInLinkNamesThePort) {
  const fs::path link = folder_ / "kavro-port";
  start_device({"--link", link.string()});
  const std::string port = tool_.under_wine() ? tool_.port_for(link.string()) : link.string();
  const kavro_test::ChildResult result = run_tool({"read", "--port", port, "--request", kRequest});
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output, example_);
  device_.reset();
  EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the stand-in leaves its link behind";
}

TEST_F(SerialDeviceTest, MissingPortPointsAtThePortList) {
  const std::string missing = tool_.missing_port();
  const kavro_test::ChildResult result = run_tool({"read", "--port", missing, "--timeout", "0.5"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_error,
            "kavro-sp: port " + missing + " does not exist\nkavro-sp: \"kavro-sp ports\" lists the ports present\n");
}

TEST_F(SerialDeviceTest, TraceShowsBothDirections) {
  const std::string port = start_device({});
  const kavro_test::ChildResult result = run_tool({"read", "--port", port, "--request", kRequest, "--trace"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_NE(result.standard_error.find("kavro-sp: sent 5: SP?\\x0D\\x0A\n"), std::string::npos)
      << result.standard_error;
  EXPECT_NE(result.standard_error.find("kavro-sp: received "), std::string::npos);
}

// The files of the backups folder, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every write to a device saves the line it held first; restore writes a
// backup back, byte for byte, and is itself backed up.
TEST_F(SerialDeviceTest, EveryWriteIsBackedUpAndRestoreUndoesIt) {
  const std::string port = start_device({});
  kavro_test::ChildResult result =
      run_tool({"set", "--port", port, "--request", kRequest, "--yes", "wifi_name=Site-9"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  std::vector<std::string> names = names_in(backups());
  ASSERT_EQ(names.size(), 2u);
  // Named by the device's pm_name, the stand-in's port having no USB serial
  // number; the line written beside it.
  const std::string backup = names[0];
  EXPECT_EQ(backup.rfind("KAVRO-FM-0417-", 0), 0u) << backup;
  EXPECT_EQ(names[1], backup.substr(0, backup.size() - 3) + ".written.sp");
  EXPECT_EQ(file_contents(backups() / backup), example_);
  // Named as the system writes paths; compared with either separator.
  const auto forward = [](std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
  };
  const std::string saved = "saved the device's line before this write to " + tool_.path_for(backups() / backup);
  EXPECT_NE(forward(as_lf(result.standard_output)).find(saved), std::string::npos) << result.standard_output;
  if (!tool_.under_wine()) {
    // It carries the Wi-Fi password: its owner's alone.
    EXPECT_EQ(fs::status(backups() / backup).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(backups()).permissions() & fs::perms::all, fs::perms::owner_all);
  }

  result = run_tool({"backups"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_NE(as_lf(result.standard_output).find("  KAVRO-FM-0417  "), std::string::npos) << result.standard_output;
  EXPECT_NE(as_lf(result.standard_output).find("\n  changed wifi_name\n"), std::string::npos) << result.standard_output;
  const kavro_test::ChildResult of_port = run_tool({"backups", "--port", port, "--request", kRequest});
  EXPECT_EQ(of_port.standard_output, result.standard_output);

  result = run_tool({"restore", tool_.path_for(backups() / backup), "--port", port, "--request", kRequest, "--yes"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(as_lf(result.standard_output).rfind("wifi_name: \"Site-9\" -> \"SiteNet-12\"\n", 0), 0u)
      << result.standard_output;
  result = run_tool({"read", "--port", port, "--request", kRequest});
  EXPECT_EQ(result.standard_output, example_);
  // The restore saved what it replaced.
  EXPECT_EQ(names_in(backups()).size(), 4u);

  // --no-backup writes without one, and says nothing of one.
  result = run_tool({"set", "--port", port, "--request", kRequest, "--yes", "--no-backup", "wifi_name=Site-10"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(as_lf(result.standard_output).find("saved the device's line"), std::string::npos);
  EXPECT_EQ(names_in(backups()).size(), 4u);
}

// A write whose way back cannot be kept is not made.
TEST_F(SerialDeviceTest, NoBackupNoWrite) {
  const struct {
    int line;
    std::vector<std::string> device_options;
    std::vector<std::string> arguments;
    const char* told;
  } cases[] = {
      {__LINE__,
       {},
       {"set", "--request", kRequest, "--yes", "wifi_name=Site-9"},
       "nothing sent: cannot make the backup folder"},
      {__LINE__,
       {"--silent"},
       {"write", "--request", kRequest, "--timeout", "0.5", "@EXAMPLE@"},
       "nothing sent: the device's line could not be read for the backup"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case at line " << c.line);
    // A file where the state folder should be: no backup folder can be made.
    write_file(folder_ / "state", "not a folder");
    const std::string port = start_device(c.device_options);
    std::vector<std::string> arguments = {c.arguments.front(), "--port", port};
    for (std::size_t i = 1; i < c.arguments.size(); ++i) {
      arguments.push_back(c.arguments[i] == "@EXAMPLE@"
                              ? tool_.path_for(fs::path(KAVRO_EXAMPLES_DIR) / "device-settings.sp")
                              : c.arguments[i]);
    }
    const kavro_test::ChildResult result = run_tool(arguments);
    EXPECT_EQ(result.exit_status, 1) << result.standard_error;
    EXPECT_NE(result.standard_error.find(c.told), std::string::npos) << result.standard_error;
    EXPECT_NE(result.standard_error.find("--no-backup"), std::string::npos) << result.standard_error;
    device_.reset();
    EXPECT_EQ(received().find("SP#"), std::string::npos) << "a line reached the device";
    fs::remove(folder_ / "state");
  }
}

// A stand-in nobody reads never jams: sending every millisecond into a
// port no one opens, it fills the pseudo-terminal, drops what does not fit,
// still ends on SIGTERM and removes its link, and the next reader gets a
// line.
TEST_F(SerialDeviceTest, AStandInNobodyReadsNeverJams) {
  const fs::path link = folder_ / "port";
  const std::string port = start_device({"--every", "0.001", "--link", link.string()});
  // Time enough to fill the pseudo-terminal many times over.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const kavro_test::ChildResult result = run_tool({"read", "--port", port});
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output, example_);
  device_.reset();
  EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the stand-in did not end on SIGTERM, or left its link";
}

}  // namespace
