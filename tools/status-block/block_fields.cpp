#include "tools/status-block/block_fields.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cstdio>
#include <cstring>

namespace zelvo::tools {
namespace {

#define ZELVO_FIELD(label, member, form)                                                           \
  BlockField {                                                                                     \
    label, offsetof(SharedStatusBlock, member), sizeof(SharedStatusBlock::member), FieldForm::form \
  }
// In the block's order.
constexpr BlockField kFields[] = {
    ZELVO_FIELD("magic", magic, magic),
    ZELVO_FIELD("driver state", driverState, driverState),
    ZELVO_FIELD("settings loaded", settingsLoaded, number),
    ZELVO_FIELD("owner CLSID", ownerClsid, classId),
    ZELVO_FIELD("change flag", changeFlag, number),
    ZELVO_FIELD("show-panel request", showPanelRequest, number),
    ZELVO_FIELD("buffer period setting", bufferPeriodSetting, tenthsMs),
    ZELVO_FIELD("bit depth setting", bitDepthSetting, number),
    ZELVO_FIELD("current buffer", currentBuffer, number),
    ZELVO_FIELD("stream sample rate", streamSampleRate, hertz),
    ZELVO_FIELD("bit depth in use", bitDepthInUse, number),
    ZELVO_FIELD("supported rates", supportedRateMask, rateMask),
    ZELVO_FIELD("supported bit depths", supportedBitDepthMask, depthMask),
    ZELVO_FIELD("device name", deviceName, text),
    ZELVO_FIELD("DSD signal present", dsdSignalPresent, number),
    ZELVO_FIELD("DSD128", dsd128, number),
    ZELVO_FIELD("DSD256", dsd256, number),
    ZELVO_FIELD("DSD512", dsd512, number),
    ZELVO_FIELD("native DSD mode", nativeDsdMode, number),
    ZELVO_FIELD("reset request", resetRequest, number),
};
#undef ZELVO_FIELD

constexpr const char* kStateNames[] = {"constructed", "device found", "initialised", "prepared", "running"};
constexpr unsigned kTableRates[] = {32000,  44100,  48000,  88200,  96000, 176400,
                                    192000, 352800, 384000, 705600, 768000};

DWORD wordAt(const BlockBytes& bytes, std::size_t offset) {
  DWORD word = 0;
  std::memcpy(&word, bytes.data() + offset, sizeof(word));
  return word;
}

std::string format(const char* pattern, auto... values) {
  char text[160];
  std::snprintf(text, sizeof(text), pattern, values...);
  return text;
}

std::string maskText(DWORD mask, FieldForm form) {
  std::string text = format("0x%08lX (", static_cast<unsigned long>(mask));
  bool any = false;
  auto add = [&](const std::string& item) {
    text += (any ? " " : "") + item;
    any = true;
  };
  if (form == FieldForm::rateMask) {
    for (std::size_t bit = 0; bit < std::size(kTableRates); ++bit)
      if (mask & (DWORD{1} << bit)) add(std::to_string(kTableRates[bit]));
  } else {
    for (const auto& [bit, bits] : {std::pair{1, 16}, std::pair{2, 24}, std::pair{3, 32}})
      if (mask & (DWORD{1} << bit)) add(std::to_string(bits));
  }
  return text + (any ? ")" : "none)");
}

std::string classIdText(const BlockBytes& bytes, std::size_t offset) {
  CLSID id;
  std::memcpy(&id, bytes.data() + offset, sizeof(id));
  const bool zero = id.Data1 == 0 && id.Data2 == 0 && id.Data3 == 0 &&
                    std::all_of(std::begin(id.Data4), std::end(id.Data4), [](auto b) { return b == 0; });
  std::string text =
      format("{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned long>(id.Data1),
             id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5],
             id.Data4[6], id.Data4[7]);
  return zero ? text + " (unowned)" : text;
}

// The field's characters up to its first zero, non-printable ones as \xNN.
std::string quotedText(const BlockBytes& bytes, const BlockField& field) {
  const char* start = reinterpret_cast<const char*>(bytes.data() + field.offset);
  const std::size_t length = strnlen(start, field.size);
  std::string text = "\"";
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(start[i]);
    text += c >= 0x20 && c < 0x7F && c != '"' && c != '\\' ? std::string(1, static_cast<char>(c))
                                                           : format("\\x%02X", c);
  }
  return text + (length == field.size ? "\" (unterminated)" : "\"");
}

}  // namespace

std::span<const BlockField> blockFields() {
  return kFields;
}

std::string fieldText(const BlockField& field, const BlockBytes& bytes) {
  if (field.form == FieldForm::classId) return classIdText(bytes, field.offset);
  if (field.form == FieldForm::text) return quotedText(bytes, field);
  const DWORD value = wordAt(bytes, field.offset);
  const auto number = static_cast<unsigned long>(value);
  switch (field.form) {
    case FieldForm::magic:
      return format("0x%08lX (%s)", number,
                    value == sharedStatusBlockMagic ? "valid" : "not the drivers' magic");
    case FieldForm::driverState:
      return format("%lu (%s)", number, value < std::size(kStateNames) ? kStateNames[value] : "unknown");
    case FieldForm::tenthsMs:
      return format("%lu (%.1f ms)", number, value / 10.0);
    case FieldForm::hertz:
      return format("%lu Hz", number);
    case FieldForm::rateMask:
    case FieldForm::depthMask:
      return maskText(value, field.form);
    default:
      return format("%lu", number);
  }
}

}  // namespace zelvo::tools
