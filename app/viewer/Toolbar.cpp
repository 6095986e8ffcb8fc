// The toolbar: sixteen buttons numbered from 1; 1, 5, 10 and 15 only separate
// the groups and run nothing.
#include <QAction>
#include <QToolBar>

#include "FrmCom.h"
#include "ToolbarIcons.h"

namespace {
bool isGap(int i) { return i == 1 || i == 5 || i == 10 || i == 15; }
}  // namespace

void FrmCom::buildToolbar() {
  Toolbar1->setIconSize(QSize(20, 20));
  Toolbar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
  Toolbar1->setMovable(false);
  Toolbar1->setFloatable(false);
  for (int i = 1; i <= 16; ++i) {
    auto* b = new QAction(Toolbar1);
    b->setProperty("buttonIndex", i);
    if (isGap(i)) b->setSeparator(true);
    else b->setIcon(toolbarIcon(i));
    Toolbar1->addAction(b);
    toolbarButtons_[i] = b;
    if (!isGap(i)) connect(b, &QAction::triggered, this, [this, i] { Toolbar1_ButtonClick(i); });
  }
}

QAction* FrmCom::Toolbar1Button(int Index) const {
  return Index >= 1 && Index <= 16 ? toolbarButtons_[Index] : nullptr;
}

void FrmCom::Toolbar1_ButtonClick(int Index) {
  switch (Index) {
    case 2: mnuOpen_Click(); break;
    case 3: mnuPrintView_Click(); break;
    case 4: mnuPrint_Click(); break;
    case 6: mnuTabular_Click(); break;
    case 7: mnuGraticule_Click(); break;
    case 8: mnuLine_Click(); break;
    case 9: mnuPoint_Click(); break;
    // The acquisition handlers live with the transfer windows, reached through their menu items.
    case 11: mnuComSet->trigger(); break;
    case 12: mnuAcquire->trigger(); break;
    case 13: mnuautoget->trigger(); break;
    case 14: mnustop->trigger(); break;
    case 16: mnuContent_Click(); break;
    default: break;  // 1, 5, 10, 15 and anything else run nothing
  }
}
