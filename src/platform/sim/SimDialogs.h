#pragma once
// Simulated dialogs. Message boxes record owner, text, caption and whether
// they ask to go ahead, and answer what the test scripted (OK when nothing
// is scripted). Questions for
// a line of text record what they asked and answer what the test scripted
// (no answer, as for Annuler, when nothing is scripted).

#include "platform/Dialogs.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::sim
{

struct MessageBoxRecord
{
  WindowHandle owner = nullptr;
  std::string text;
  std::string caption;
  bool confirm = false; // Confirm's OK and Cancel, else Inform's OK
  bool answer = false;  // OK
};

struct QuestionRecord
{
  WindowHandle owner = nullptr;
  std::string title;
  std::string label;
  std::string initial;
  std::optional<std::string> answer;
};

class SimDialogs final : public DialogService
{
public:
  // --- DialogService ---
  bool Inform(WindowHandle owner, const std::string& text, const std::string& caption) override;
  bool Confirm(WindowHandle owner, const std::string& text, const std::string& caption) override;
  std::optional<std::string> AskText(WindowHandle owner, const std::string& title, const std::string& label,
                                     const std::string& initial) override;

  // --- driving ---
  // Answers of the next message boxes, in order: true for OK, false for
  // Cancel or the close box (OK when none is left).
  void AnswerMessageBoxes(std::vector<bool> answers);
  // Answers of the next questions, in order: a text for OK, nothing for
  // Annuler or the close box (nothing when none is left).
  void AnswerQuestions(std::vector<std::optional<std::string>> answers);
  // Runs while a message box or question is open, as the modal loop would
  // dispatch messages (e.g. the simulation's Pump).
  void SetModalLoop(std::function<void()> loop) { modalLoop = std::move(loop); }
  // Makes questions fail to show (no answer, nothing recorded) until switched back.
  void SetDialogsFailing(bool failing) { dialogsFailing = failing; }

  // --- inspection ---
  const std::vector<MessageBoxRecord>& MessageBoxes() const { return boxes; }
  const std::vector<QuestionRecord>& Questions() const { return questions; }

  void Reset();

private:
  bool ShowBox(WindowHandle owner, const std::string& text, const std::string& caption, bool confirm);

  std::deque<bool> boxAnswers;
  std::deque<std::optional<std::string>> questionAnswers;
  std::function<void()> modalLoop;
  bool dialogsFailing = false;
  std::vector<MessageBoxRecord> boxes;
  std::vector<QuestionRecord> questions;
};

} // namespace platform::sim
