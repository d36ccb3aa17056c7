// The machine profile's text format (docs/machine.md, "The profile"), read by the Windows build of
// the simulated endpoint as the rig's layer reads it: "[section]" lines, "key = value" lines, ';' or
// '#' comment lines. Section and key names compare case-insensitively; values are kept as written;
// the last of a repeated key or section counts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zw::sim::pe {

using ProfileEntries = std::vector<std::pair<std::string, std::string>>;

struct ProfileSection {
  std::string name;
  ProfileEntries entries;  // in file order, one per key
};

std::vector<ProfileSection> parseProfile(std::string_view text);

// The value of key in section, or nothing when either is missing.
std::optional<std::string> profileValueOf(const std::vector<ProfileSection>& sections,
                                          std::string_view section, std::string_view key);

// The names of the sections that start with prefix, each once, in file order.
std::vector<std::string> profileSectionsOf(const std::vector<ProfileSection>& sections,
                                           std::string_view prefix);

// The entries of a section (none when it is missing).
ProfileEntries profileEntriesOf(const std::vector<ProfileSection>& sections, std::string_view section);

}  // namespace zw::sim::pe
