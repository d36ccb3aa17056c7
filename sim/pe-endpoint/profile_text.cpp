// Parsing and looking up the machine profile's text.
#include "sim/pe-endpoint/profile_text.h"

#include <algorithm>

namespace zw::sim::pe {
namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The last section of that name, or null.
const ProfileSection* findSection(const std::vector<ProfileSection>& sections, std::string_view name) {
  const auto found = std::find_if(sections.rbegin(), sections.rend(), [&](const ProfileSection& section) {
    return sameName(section.name, name);
  });
  return found != sections.rend() ? &*found : nullptr;
}

}  // namespace

std::vector<ProfileSection> parseProfile(std::string_view text) {
  std::vector<ProfileSection> sections;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      sections.push_back({std::string(trim(line.substr(1, line.size() - 2))), {}});
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || sections.empty()) continue;
    const std::string_view key = trim(line.substr(0, equals));
    ProfileEntries& entries = sections.back().entries;
    std::erase_if(entries, [&](const auto& entry) { return sameName(entry.first, key); });
    entries.emplace_back(std::string(key), std::string(trim(line.substr(equals + 1))));
  }
  return sections;
}

std::optional<std::string> profileValueOf(const std::vector<ProfileSection>& sections,
                                          std::string_view section, std::string_view key) {
  if (const ProfileSection* found = findSection(sections, section))
    for (const auto& [name, value] : found->entries)
      if (sameName(name, key)) return value;
  return std::nullopt;
}

std::vector<std::string> profileSectionsOf(const std::vector<ProfileSection>& sections,
                                           std::string_view prefix) {
  std::vector<std::string> names;
  for (const ProfileSection& section : sections) {
    if (!sameName(std::string_view(section.name).substr(0, prefix.size()), prefix)) continue;
    if (std::none_of(names.begin(), names.end(),
                     [&](const std::string& name) { return sameName(name, section.name); }))
      names.push_back(section.name);
  }
  return names;
}

ProfileEntries profileEntriesOf(const std::vector<ProfileSection>& sections, std::string_view section) {
  const ProfileSection* found = findSection(sections, section);
  return found != nullptr ? found->entries : ProfileEntries{};
}

}  // namespace zw::sim::pe
