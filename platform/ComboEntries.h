// Relabelling the entries of a drop-down box.
#pragma once

#include <QComboBox>

// Changes the text of entry i. The field of an editable box keeps what it shows:
// its text is its own, not the current entry's, and only a choice replaces it.
inline void setEntryText(QComboBox* c, int i, const QString& text) {
  if (!c->isEditable()) {
    c->setItemText(i, text);
    return;
  }
  const QString shown = c->currentText();
  c->setItemText(i, text);
  if (c->currentText() != shown) c->setEditText(shown);
}
