// The cursor frame's readouts, the scale arrows and the measurement frame's
// labels, and how the choosers and the channel list reach their handlers.
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>

#include "FrmCom.h"
#include "UpDown.h"

namespace {

QLabel* label(QWidget* parent, const char* name, const char* text, QRect r) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setObjectName(name);
  l->setGeometry(r);
  return l;
}

// Keys in a chooser's text field. Return or Enter would pick an entry matching
// the typed text; typing is not a choice, so the key does nothing there. The
// window's menu shortcuts (Ctrl+A is Get Data) win over the field's own keys.
class ChooserKeys final : public QObject {
 public:
  ChooserKeys(QComboBox* box, QWidget* window) : QObject(box), window_(window) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::ShortcutOverride) {
      const QKeySequence pressed(static_cast<QKeyEvent*>(e)->keyCombination());
      for (const QAction* a : window_->findChildren<QAction*>())
        if (a->isEnabled() && a->shortcut() == pressed) return true;  // not taken: the shortcut runs
      return false;
    }
    if (e->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(e)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
  }

 private:
  QWidget* window_;
};

// Notes the current row as a press begins, before the list moves it.
class PressWatch final : public QObject {
 public:
  PressWatch(QListWidget* list, int* rowBefore) : QObject(list), list_(list), rowBefore_(rowBefore) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress) *rowBefore_ = list_->currentRow();
    return false;
  }

 private:
  QListWidget* list_;
  int* rowBefore_;
};

}  // namespace

void FrmCom::wireChoice(QComboBox* box, void (FrmCom::*handler)()) {
  auto* filter = new ChooserKeys(box, this);
  box->installEventFilter(filter);
  if (QLineEdit* field = box->lineEdit()) {
    field->installEventFilter(filter);
    // Leaving the field would otherwise pick the entry its text matches.
    QObject::disconnect(field, &QLineEdit::editingFinished, box, nullptr);
  }
  // activated: only the user's choice of an entry, never a program change.
  connect(box, &QComboBox::activated, this, [this, handler](int) { (this->*handler)(); });
}

void FrmCom::buildViewerControls() {
  const char* const markerCaptions[kChannels] = {"1->", "2->", "A->", "B->", "C->", "D->"};
  for (int i = 0; i < kChannels; ++i) {
    image1[i]->setText(markerCaptions[i]);
    QFont f = image1[i]->font();
    f.setBold(true);
    f.setPointSizeF(10.5);
    image1[i]->setFont(f);
  }

  Frame1->setTitle(QString::fromUtf8("光标"));
  Frame2->setTitle(QString::fromUtf8("水平"));
  Frame3->setTitle(QString::fromUtf8("垂直"));

  // Cursor frame: title, value and unit of each readout row.
  struct Row {
    QLabel **title, **value, **unit;
    const char *titleName, *titleText, *valueName, *valueText, *unitName, *unitText;
    int valueLeft, top;
  };
  const Row rows[] = {
      {&Labddy, &LabDy, &LabDDYY, "Labddy", "dy:", "LabDy", "000000", "LabDDYY", "", 720, 360},
      {&LabYY1, &LabY1, &LabYY11, "LabYY1", "y1:", "LabY1", "", "LabYY11", "mV", 600, 675},
      {&LabYY2, &LabY2, &LabYY22, "LabYY2", "y2:", "LabY2", "", "LabYY22", "mV", 600, 990},
      {&labDDx, &LabDx, &LabDDXX, "labDDx", "dx:", "LabDx", "", "LabDDXX", "", 720, 1560},
      {&LabXX1, &LabX1, &LabXX11, "LabXX1", "x1:", "LabX1", "", "LabXX11", "mS", 600, 1845},
      {&LabXX2, &LabX2, &LabXX22, "LabXX2", "x2:", "LabX2", "", "LabXX22", "mS", 600, 2160},
  };
  for (const Row& r : rows) {
    *r.title = label(Frame1, r.titleName, r.titleText, twipRect(120, r.top, 480, 255));
    *r.value = label(Frame1, r.valueName, r.valueText, twipRect(r.valueLeft, r.top, 1680 - r.valueLeft, 255));
    (*r.value)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    *r.unit = label(Frame1, r.unitName, r.unitText, twipRect(1680, r.top, 555, 255));
  }
  Label3 = label(Frame1, "Label3", "类型", twipRect(120, 2680, 700, 255));

  // Measurement frame: period, frequency and peak-to-peak rows.
  LabP = label(Frame4, "LabP", "", twipRect(240, 240, 1080, 255));
  LabPP = label(Frame4, "LabPP", "频率：", twipRect(240, 540, 1080, 255));
  LabMax = label(Frame4, "LabMax", "峰峰值：", twipRect(240, 840, 1080, 255));
  LabPe = label(Frame4, "LabPe", "", twipRect(1320, 240, 2200, 255));
  labPPe = label(Frame4, "labPPe", "", twipRect(1320, 540, 2200, 255));
  LabMaxx = label(Frame4, "LabMaxx", "", twipRect(1320, 840, 2200, 255));

  UpDown2 = new UpDown(Qt::Horizontal, Frame2);
  UpDown2->setObjectName("UpDown2");
  UpDown2->setGeometry(twipRect(1560, 600, 495, 300));
  UpDown1 = new UpDown(Qt::Vertical, Frame3);
  UpDown1->setObjectName("UpDown1");
  UpDown1->setGeometry(twipRect(1680, 600, 240, 495));
  connect(UpDown1, &UpDown::increase, this, [this] { UpDown1_Increase(); });
  connect(UpDown1, &UpDown::decrease, this, [this] { UpDown1_Decrease(); });
  connect(UpDown2, &UpDown::increase, this, [this] { UpDown2_Increase(); });
  connect(UpDown2, &UpDown::decrease, this, [this] { UpDown2_Decrease(); });

  // The zero-level bar: one step per division, 100 until a volts/div is chosen.
  VScroll1->setRange(0, 100);
  VScroll1->setSingleStep(1);
  VScroll1->setPageStep(1);
  VScroll1->setValue(50);

  wireChoice(Combo1, &FrmCom::Combo1_Click);
  wireChoice(Combo2, &FrmCom::Combo2_Click);
  wireChoice(Combo3, &FrmCom::Combo3_Click);

  // A row becomes current by a click or the keyboard; a press on the row that
  // is already current is a click on it too.
  connect(List1, &QListWidget::currentRowChanged, this, [this](int) { List1_Click(); });
  List1->viewport()->installEventFilter(new PressWatch(List1, &rowBeforePress_));
  connect(List1, &QListWidget::itemPressed, this, [this](QListWidgetItem* it) {
    if (List1->row(it) == rowBeforePress_) List1_Click();
  });

  buildDragControls();

  // itemChanged also reports text changes; only a changed tick is a check event.
  connect(List1, &QListWidget::itemChanged, this, [this](QListWidgetItem* it) {
    const int row = List1->row(it);
    if (row < 0 || row >= kChannels) return;
    const bool checked = it->checkState() == Qt::Checked;
    if (checked == rowCheckSeen_[row]) return;
    rowCheckSeen_[row] = checked;
    List1_ItemCheck(static_cast<int16_t>(row));
  });
}
