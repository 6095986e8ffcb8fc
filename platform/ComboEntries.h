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

// Makes entry i the current one and shows its text: the box's keys, wheel and
// popup then step from what it shows. No choice is made, so no handler runs.
inline void showEntry(QComboBox* c, int i) {
  if (i < 0 || i >= c->count()) return;
  c->setCurrentIndex(i);
  if (c->isEditable()) c->setEditText(c->itemText(i));
}
