// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/partition_choice.h"

#include <wx/choicdlg.h>
#include <wx/intl.h>

#include <future>

int AskPartition(wxWindow* parent, const std::vector<DrivePartitionChoice>& choices) {
  wxArrayString lines;
  for (const DrivePartitionChoice& choice : choices) lines.Add(DescribePartitionChoice(choice));
  wxSingleChoiceDialog dialog(parent, _("The drive has several partitions. Which one to open?"),
                              _("Choose a Partition"), lines);
  // The system partition is the likely wish: the first encrypted one is offered.
  for (size_t i = 0; i < choices.size(); ++i) {
    if (choices[i].encrypted) {
      dialog.SetSelection(static_cast<int>(i));
      break;
    }
  }
  if (dialog.ShowModal() != wxID_OK) return 0;
  const int index = dialog.GetSelection();
  return index >= 0 && static_cast<size_t>(index) < choices.size() ? choices[index].number : 0;
}

int AskPartitionFromWorker(wxWindow* parent, const std::vector<DrivePartitionChoice>& choices) {
  std::promise<int> answer;
  std::future<int> answered = answer.get_future();
  // The worker waits below until the window's thread has answered; the choices and the promise
  // outlive the question for that reason.
  parent->CallAfter([parent, &choices, &answer] { answer.set_value(AskPartition(parent, choices)); });
  return answered.get();
}
