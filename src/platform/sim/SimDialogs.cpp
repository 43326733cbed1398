/*
 * Answers message boxes and questions from two scripted queues, using up one answer per dialog
 * shown, and records what was asked. Both paths settle the answer and add the record before they
 * run the modal loop, so code dispatched by that loop already finds the open dialog in the
 * records.
 */
#include "platform/sim/SimDialogs.h"

namespace platform::sim
{

bool SimDialogs::ShowBox(WindowHandle owner, const std::string& text, const std::string& caption, bool confirm)
{
  bool answer = true;
  if (!boxAnswers.empty())
  {
    answer = boxAnswers.front();
    boxAnswers.pop_front();
  }
  boxes.push_back({owner, text, caption, confirm, answer});
  // A box opened from inside the loop takes the next scripted answer; this one is already held in
  // a local and stays as it was.
  if (modalLoop)
    modalLoop();
  return answer;
}

bool SimDialogs::Inform(WindowHandle owner, const std::string& text, const std::string& caption)
{
  ShowBox(owner, text, caption, false);
  return true; // closed, whichever way
}

bool SimDialogs::Confirm(WindowHandle owner, const std::string& text, const std::string& caption)
{
  return ShowBox(owner, text, caption, true);
}

std::optional<std::string> SimDialogs::AskText(WindowHandle owner, const std::string& title, const std::string& label,
                                               const std::string& initial)
{
  // Checked before the queue is touched, so a failed question leaves its scripted answer for the
  // next one that shows.
  if (dialogsFailing)
    return std::nullopt;
  std::optional<std::string> answer;
  if (!questionAnswers.empty())
  {
    answer = std::move(questionAnswers.front());
    questionAnswers.pop_front();
  }
  questions.push_back({owner, title, label, initial, answer});
  if (modalLoop)
    modalLoop();
  return answer;
}

void SimDialogs::AnswerMessageBoxes(std::vector<bool> answers)
{
  for (const bool answer : answers)
    boxAnswers.push_back(answer);
}

void SimDialogs::AnswerQuestions(std::vector<std::optional<std::string>> answers)
{
  for (auto& answer : answers)
    questionAnswers.push_back(std::move(answer));
}

void SimDialogs::Reset()
{
  boxAnswers.clear();
  questionAnswers.clear();
  modalLoop = nullptr;
  dialogsFailing = false;
  boxes.clear();
  questions.clear();
}

} // namespace platform::sim
