#include "device_summary.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/record/device_record.h"
#include "zwsim/machine.h"

namespace zelvo::machine_tool {
namespace {

// The vendor commands the device knows: bytes 1 to 3 of the report, and what they switch.
struct VendorCommand {
  std::string_view bytes;
  std::string_view name;
};
constexpr std::array<VendorCommand, 5> kVendorCommands{{{"f5 21 32", "DSD64 mode"},
                                                        {"f6 21 33", "DSD128 mode"},
                                                        {"f7 21 34", "DSD256 mode"},
                                                        {"f7 21 36", "DSD512 mode"},
                                                        {"f8 21 35", "DoP decoding"}}};

// "DSD64 mode on" for "device.hid 00 f5 21 32 2e ...", or the bytes when they are no known command.
std::string vendorCommandText(std::string_view report) {
  const std::size_t bytesAt = report.find(' ');
  if (bytesAt == std::string_view::npos) return std::string(report);
  const std::string_view bytes = report.substr(bytesAt + 1);  // "00 f5 21 32 2e ..."
  for (const VendorCommand& command : kVendorCommands) {
    if (bytes.size() < 14 || bytes.substr(3, 8) != command.bytes) continue;
    const std::string_view parameter = bytes.substr(12, 2);
    const bool dop = command.name == "DoP decoding";
    if (parameter == (dop ? "01" : "2e")) return std::string(command.name) + " on";
    if (parameter == (dop ? "00" : "08")) return std::string(command.name) + " off";
  }
  return "report " + std::string(bytes.substr(0, 14)) + "...";
}

void printCommands(std::ostream& out) {
  out << "Vendor commands and device modes:\n";
  std::ifstream log(zw::machine::logPath("device"));
  std::size_t printed = 0;
  for (std::string line; std::getline(log, line);) {
    const std::string_view text = line;
    if (text.starts_with("hid-report ")) {
      out << "  command  " << vendorCommandText(text.substr(11)) << "\n";
    } else if (text.starts_with("mode ")) {
      out << "  mode     " << text.substr(5) << "\n";
    } else if (text.starts_with("dop ")) {
      out << "  DoP      " << text.substr(4) << "\n";
    } else {
      continue;
    }
    ++printed;
  }
  if (printed == 0) out << "  (none)\n";
}

std::string seconds(std::uint64_t frames, std::uint32_t rate) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(2) << (rate ? static_cast<double>(frames) / rate : 0.0) << " s";
  return text.str();
}

void printStream(std::ostream& out, const zw::sim::record::StreamRecord& stream) {
  const zw::sim::record::StreamFormat& f = stream.format;
  out << "  stream " << stream.id << ": " << f.rate << " Hz, " << f.channels << " channels, " << f.validBits
      << " of " << f.containerBits << " bits, period " << f.periodFrames << " frames\n";
  for (const std::string& event : stream.events) {
    // "start pcm off": the device's mode and its DoP decoding when the stream started.
    std::istringstream words(event);
    std::string name, mode, dop;
    if (words >> name >> mode >> dop && name == "start")
      out << "    started in mode " << mode << ", DoP " << dop << "\n";
  }
  if (stream.closed)
    out << "    played " << stream.framesPlayed << " frames (" << seconds(stream.framesPlayed, f.rate)
        << "), " << stream.glitches.size() << " glitches\n";
  else
    out << "    still open, " << stream.glitches.size() << " glitches so far\n";
  for (const zw::sim::record::Glitch& glitch : stream.glitches)
    out << "    glitch " << glitch.number << " at frame " << glitch.frame << "\n";
  out << "    recording " << stream.wav.string() << "\n";
  std::error_code error;
  for (unsigned channel = 0; channel < f.channels; ++channel) {
    std::filesystem::path dsd = stream.wav;
    dsd.replace_extension(".ch" + std::to_string(channel) + ".dsd");
    if (std::filesystem::exists(dsd, error)) out << "    DSD bits  " << dsd.string() << "\n";
  }
}

}  // namespace

void printDeviceSummary(std::ostream& out) {
  printCommands(out);
  const std::vector<zw::sim::record::StreamRecord> streams = zw::sim::record::recordedStreams();
  out << "Streams:\n";
  if (streams.empty()) out << "  (none)\n";
  for (const zw::sim::record::StreamRecord& stream : streams) printStream(out, stream);
}

}  // namespace zelvo::machine_tool
