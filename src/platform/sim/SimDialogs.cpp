#include "platform/sim/SimDialogs.h"

namespace platform::sim
{

int SimDialogs::ShowMessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                               std::uint32_t flags)
{
  int answer = kIdOk;
  if (!boxAnswers.empty())
  {
    answer = boxAnswers.front();
    boxAnswers.pop_front();
  }
  boxes.push_back({owner, text, caption, flags, answer});
  if (modalLoop)
    modalLoop();
  return answer;
}

std::optional<std::string> SimDialogs::AskText(WindowHandle owner, const std::string& title, const std::string& label,
                                               const std::string& initial)
{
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

void SimDialogs::AnswerMessageBoxes(std::vector<int> answers)
{
  for (int answer : answers)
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
