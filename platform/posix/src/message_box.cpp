// MessageBoxA on the simulated machine: the box is logged and the profile's user answers it.
#include <cstdio>
#include <cstdlib>

#include "log_fields.h"
#include "platform/win32.h"
#include "text.h"
#include "zwsim/machine.h"

namespace {

struct ButtonSet {
  UINT style;
  int answers[3];  // the buttons in order; 0 ends the list
};

constexpr ButtonSet kButtonSets[] = {
    {MB_OK, {IDOK}},
    {MB_OKCANCEL, {IDOK, IDCANCEL}},
    {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}},
    {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}},
    {MB_YESNO, {IDYES, IDNO}},
    {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}},
};

constexpr int kNotShown = -1;  // profile answer "none"

struct AnswerName {
  const char* name;
  int answer;
};

constexpr AnswerName kAnswers[] = {{"IDOK", IDOK},       {"IDCANCEL", IDCANCEL}, {"IDABORT", IDABORT},
                                   {"IDRETRY", IDRETRY}, {"IDIGNORE", IDIGNORE}, {"IDYES", IDYES},
                                   {"IDNO", IDNO},       {"NONE", kNotShown}};

int profileAnswer() {
  const std::string answer =
      zw::text::upperCase(zw::machine::profileValue("machine", "message_box_answer", "IDOK"));
  for (const auto& known : kAnswers)
    if (answer == known.name) return known.answer;
  return std::atoi(answer.c_str());
}

}  // namespace

ZW_API int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  const ButtonSet* buttons = nullptr;
  for (const auto& set : kButtonSets)
    if (set.style == (type & MB_TYPEMASK)) buttons = &set;
  if (!buttons) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  char style[16];
  std::snprintf(style, sizeof(style), "0x%08X", type);
  // A null caption is shown by Windows as "Error".
  zw::machine::appendLog("messagebox",
                         zw::logs::record({caption ? caption : "Error", text ? text : "", style}));
  // A box that cannot be shown (as without an interactive desktop) is answered by nobody.
  const int wanted = profileAnswer();
  if (wanted == kNotShown) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  // The user presses the profile's answer when the box has that button, else the first button.
  for (const int answer : buttons->answers)
    if (answer != 0 && answer == wanted) return answer;
  return buttons->answers[0];
}
