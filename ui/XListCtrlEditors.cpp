// The in-place editors of CXListCtrl open once the combo family is in.
#include "ui/XListCtrl.h"

void CXListCtrl::OpenComboEditor(int, int) {}
void CXListCtrl::StoreComboChoice() {}
void CXListCtrl::DestroyCombo() {}
void CXListCtrl::UnlockUpdates() {}
void CXListCtrl::OpenEditEditor(int, int) {}
void CXListCtrl::CommitEdit() {}
void CXListCtrl::CancelEdit() {}
void CXListCtrl::DestroyEdit() {}
