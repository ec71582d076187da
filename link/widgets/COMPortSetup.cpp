/*
 * Builds a fixed-size strip of six labels, four drop-down lists and two two-digit interval fields.
 * The controls are turned into a plain TPortSetupState by State and written back by ApplyState.
 * The state value does the defaults, the choice of lines and the file reading and writing. List
 * updates made by code run with signals blocked, and a field is rewritten only when its text
 * differs, so mostly the engineer's own edits reach OnChange through Changed. LoadFromFile swaps
 * OnChange for NoChange while it applies the file, then restores it and fires it once.
 */
#include "COMPortSetup.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>

#include <utility>
#include <vector>

#include "Edition.h"

namespace {

// Geometry in pixels of each list, its drop-down height in lines, and the size and maximum digit
// count of each interval field.
constexpr int kListWidth = 85;
constexpr int kListHeight = 22;
constexpr int kListVisibleLines = 8;
constexpr int kFieldWidth = 26;
constexpr int kFieldHeight = 21;
constexpr int kFieldMaxLength = 2;
constexpr int kLabelHeight = 21;

// Parented to the frame, so Qt deletes it with the frame.
QLabel* MakeLabel(QWidget* parent, const QString& text, int left, int top, int width) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignCenter);
  label->setGeometry(left, top, width, kLabelHeight);
  return label;
}

// Styles such as Fusion drop a list down around its current line and show as
// many lines as fit on the screen, ignoring the list's count of visible lines;
// the settings' lists show 8 lines, as drawn.
class TListPopupStyle : public QProxyStyle {
public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // Returning 0 turns off the drop-down-around-the-current-line behaviour, so setMaxVisibleItems
    // governs the popup.
    if (hint == QStyle::SH_ComboBox_Popup) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

QComboBox* MakeList(QWidget* parent, const char* name, int left, int top, QStyle* style) {
  auto* list = new QComboBox(parent);
  // Qt's setStyle does not take ownership; the shared style is owned by the frame instead.
  list->setStyle(style);
  list->setObjectName(QString::fromLatin1(name));
  list->setEditable(false);  // a drop-down list: no free text
  list->setMaxVisibleItems(kListVisibleLines);
  list->setGeometry(left, top, kListWidth, kListHeight);
  return list;
}

QLineEdit* MakeIntervalField(QWidget* parent, const char* name, int left, int top) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(QString::fromLatin1(name));
  field->setMaxLength(kFieldMaxLength);
  // Up to two digits, nothing else; an empty field is allowed and reads as 0.
  field->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,2}")), field));
  field->setText(QStringLiteral("0"));
  field->setGeometry(left, top, kFieldWidth, kFieldHeight);
  return field;
}

// Item texts in list order, in the form TPortSetupState compares and stores.
std::vector<std::string> ListLines(const QComboBox* list) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(list->count()));
  for (int i = 0; i < list->count(); ++i) lines.push_back(FromQ(list->itemText(i)));
  return lines;
}

TPortSetupList ListState(const QComboBox* list) {
  // currentIndex is -1 when no line is selected.
  return TPortSetupList{ListLines(list), list->currentIndex()};
}

// Programmatic selections report nothing, as only the engineer's own choice
// of a line counts as a change of the list.
void ApplyList(QComboBox* list, const TPortSetupList& state) {
  // The blocker mutes currentIndexChanged until the function returns, so clear, addItem and
  // setCurrentIndex reach no handler.
  const QSignalBlocker quiet(list);
  // Items are rebuilt only when the lines differ; with equal lines only the selection is set.
  if (ListLines(list) != state.Lines) {
    list->clear();
    for (const std::string& line : state.Lines) list->addItem(ToQ(line));
  }
  list->setCurrentIndex(state.Selected);
}

// A field's text is set only when it differs, so that an unchanged field
// reports no change.
void ApplyField(QLineEdit* field, const std::string& text) {
  const QString wanted = ToQ(text);
  // setText emits textChanged, which is not blocked here, so a field whose text does change does
  // reach OnChange.
  if (field->text() != wanted) field->setText(wanted);
}

}  // namespace

TPortSetupFrame::TPortSetupFrame(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("PortSetupF"));
  setFixedSize(kFrameWidth, kFrameHeight);
  // With no base style given, the proxy wraps the application's style. Parenting it to the frame
  // ties its lifetime to the frame, since the lists only borrow it.
  auto* listStyle = new TListPopupStyle;
  listStyle->setParent(this);

  // Two columns of list pairs (labels at x 2 and 166) and a column of interval fields (labels at x
  // 354), with rows at y 10 and 48.
  Label1 = MakeLabel(this, Ed("Порт", "Port"), 2, 10, 67);
  PortNumCBox = MakeList(this, "PortNumCBox", 72, 10, listStyle);
  Label2 = MakeLabel(this, Ed("Скорость", "Baudrate"), 2, 48, 67);
  SpeedCBox = MakeList(this, "SpeedCBox", 72, 48, listStyle);
  Label3 = MakeLabel(this, Ed("Стоп-бит", "Stop bit"), 166, 10, 93);
  StopBitCBox = MakeList(this, "StopBitCBox", 260, 10, listStyle);
  Label4 = MakeLabel(this, Ed("Бит паритета", "Parity"), 166, 48, 93);
  ParityCBox = MakeList(this, "ParityCBox", 260, 48, listStyle);
  Label5 = MakeLabel(this, Ed("Прием : межбайт. интервал, мс", "Receive : byte-to-byte timeout, ms"),
                     354, 10, 197);
  ReadIntervalEd = MakeIntervalField(this, "ReadIntervalEd", 552, 10);
  Label6 = MakeLabel(this, Ed("Посылка : межбайт. интервал, мс", "Send : byte-to-byte timeout, ms"),
                     354, 48, 197);
  WriteIntervalEd = MakeIntervalField(this, "WriteIntervalEd", 552, 48);

  // Tab goes down each column in turn: port, rate, stop bits, parity, then the two intervals.
  setTabOrder(PortNumCBox, SpeedCBox);
  setTabOrder(SpeedCBox, StopBitCBox);
  setTabOrder(StopBitCBox, ParityCBox);
  setTabOrder(ParityCBox, ReadIntervalEd);
  setTabOrder(ReadIntervalEd, WriteIntervalEd);

  // Each lambda drops the signal's argument and passes the control as the sender. The frame as
  // context disconnects it when the frame is destroyed.
  connect(PortNumCBox, &QComboBox::currentIndexChanged, this, [this] { PortNumCBoxChange(PortNumCBox); });
  connect(SpeedCBox, &QComboBox::currentIndexChanged, this, [this] { SpeedCBoxChange(SpeedCBox); });
  connect(StopBitCBox, &QComboBox::currentIndexChanged, this, [this] { StopBitCBoxChange(StopBitCBox); });
  connect(ParityCBox, &QComboBox::currentIndexChanged, this, [this] { ParityCBoxChange(ParityCBox); });
  connect(ReadIntervalEd, &QLineEdit::textChanged, this, [this] { ReadIntervalEdChange(ReadIntervalEd); });
  connect(WriteIntervalEd, &QLineEdit::textChanged, this, [this] { WriteIntervalEdChange(WriteIntervalEd); });
}

void TPortSetupFrame::FillDefaults() {
  TPortSetupState state;
  state.FillDefaults();
  ApplyState(state);
}

// Starts from all current controls, so the state can choose among this list's present lines. Only
// this list is written back, with signals blocked, so the selection reports nothing.
void TPortSetupFrame::SelectPortNumber(const std::string& Text) {
  TPortSetupState state = State();
  state.SelectPortNumber(Text);
  ApplyList(PortNumCBox, state.PortNum);
}

void TPortSetupFrame::SelectSpeed(const std::string& Text) {
  TPortSetupState state = State();
  state.SelectSpeed(Text);
  ApplyList(SpeedCBox, state.Speed);
}

void TPortSetupFrame::SelectStopBit(const std::string& Text) {
  TPortSetupState state = State();
  state.SelectStopBit(Text);
  ApplyList(StopBitCBox, state.StopBit);
}

void TPortSetupFrame::SelectParity(const std::string& Text) {
  TPortSetupState state = State();
  state.SelectParity(Text);
  ApplyList(ParityCBox, state.Parity);
}

// Unlike a list selection, this fires OnChange when the shown text changes.
void TPortSetupFrame::SetReadInterval(std::int32_t Value) {
  ApplyField(ReadIntervalEd, PortSetupIntervalText(Value));
}

void TPortSetupFrame::SetWriteInterval(std::int32_t Value) {
  ApplyField(WriteIntervalEd, PortSetupIntervalText(Value));
}

// The load starts from the current controls, so settings the file does not give keep their present
// values. The file name is kept for LinesNotTakenText even when loading fails.
bool TPortSetupFrame::LoadFromFile(const std::string& FileName) {
  TNotifyEvent remembered = std::move(OnChange);
  // Field updates during ApplyState call Changed; with NoChange in place they report nothing, and
  // the handler is restored afterwards.
  OnChange = [this](QObject* sender) { NoChange(sender); };
  TPortSetupState state = State();
  const bool loaded = state.LoadFromFile(FileName, linesNotTaken_);
  loadedFileName_ = FileName;
  ApplyState(state);
  OnChange = std::move(remembered);
  // A single notification with the frame as sender stands for the whole load.
  Changed(this);
  return loaded;
}

QString TPortSetupFrame::LinesNotTakenText() const {
  if (linesNotTaken_.empty()) return {};
  // A hand-edited file may hold any number of lines of any length: the box
  // names the first few, each cut to what a box can show.
  constexpr std::size_t kLinesShown = 10;
  constexpr qsizetype kLineLengthShown = 80;
  QString text = Ed("В файле %1 не приняты строки:", "Lines of %1 not taken:").arg(ToQ(loadedFileName_));
  for (std::size_t i = 0; i < linesNotTaken_.size() && i < kLinesShown; ++i) {
    const TSettingsLineNotTaken& note = linesNotTaken_[i];
    QString line = ToQ(note.Line).trimmed();
    // The length is measured after trimming; a 100-character line shows as its first 80 plus
    // "...".
    if (line.size() > kLineLengthShown) line = line.left(kLineLengthShown) + QStringLiteral("...");
    text += QLatin1Char('\n') + Ed("%1 — вместо неё: %2", "%1 — used instead: %2").arg(line, ToQ(note.Used));
  }
  // With 13 lines not taken, 10 are named and the tail reads "... and 3 more".
  if (linesNotTaken_.size() > kLinesShown)
    text += QLatin1Char('\n') + Ed("... и ещё строк: %1", "... and %1 more").arg(linesNotTaken_.size() - kLinesShown);
  text += QLatin1Char('\n') + Ed("Ответ «Да» на вопрос «Сохранить конфигурацию?» при выходе запишет то, что используется.",
                                 "Yes to \"Save configuration?\" on exit saves what is used.");
  return text;
}

// Saves exactly what the controls show now, going through the same State snapshot as loading.
bool TPortSetupFrame::SaveToFile(const std::string& FileName) const { return State().SaveToFile(FileName); }
bool TPortSetupFrame::SaveToFile(const std::string& FileName, int& Error) const {
  return State().SaveToFile(FileName, Error);
}

// The raw list text is normalised by PortSetupLineValue; no line selected gives empty text.
std::string TPortSetupFrame::PortNumber() const { return PortSetupLineValue(FromQ(PortNumCBox->currentText())); }
std::string TPortSetupFrame::Speed() const { return PortSetupLineValue(FromQ(SpeedCBox->currentText())); }
std::string TPortSetupFrame::StopBit() const { return PortSetupLineValue(FromQ(StopBitCBox->currentText())); }
std::string TPortSetupFrame::Parity() const { return PortSetupLineValue(FromQ(ParityCBox->currentText())); }
// An empty field reads as 0, the same as non-numeric text.
std::int32_t TPortSetupFrame::ReadInterval() const { return PortSetupIntervalValue(FromQ(ReadIntervalEd->text())); }
std::int32_t TPortSetupFrame::WriteInterval() const { return PortSetupIntervalValue(FromQ(WriteIntervalEd->text())); }

// Every control handler funnels into Changed, so OnChange is looked up afresh on each change.
void TPortSetupFrame::PortNumCBoxChange(QObject* Sender) { Changed(Sender); }
void TPortSetupFrame::SpeedCBoxChange(QObject* Sender) { Changed(Sender); }
void TPortSetupFrame::StopBitCBoxChange(QObject* Sender) { Changed(Sender); }
void TPortSetupFrame::ParityCBoxChange(QObject* Sender) { Changed(Sender); }
void TPortSetupFrame::ReadIntervalEdChange(QObject* Sender) { Changed(Sender); }
void TPortSetupFrame::WriteIntervalEdChange(QObject* Sender) { Changed(Sender); }
void TPortSetupFrame::NoChange(QObject* /*Sender*/) {}

void TPortSetupFrame::Changed(QObject* sender) {
  // A copy, so that a handler may replace OnChange (or load a file) safely.
  const TNotifyEvent handler = OnChange;
  // An empty OnChange, as at creation, makes any change silent.
  if (handler) handler(sender);
}

// Captures each list's lines and selected index, and each field's raw text without conversion.
TPortSetupState TPortSetupFrame::State() const {
  TPortSetupState state;
  state.PortNum = ListState(PortNumCBox);
  state.Speed = ListState(SpeedCBox);
  state.StopBit = ListState(StopBitCBox);
  state.Parity = ListState(ParityCBox);
  state.ReadIntervalText = FromQ(ReadIntervalEd->text());
  state.WriteIntervalText = FromQ(WriteIntervalEd->text());
  return state;
}

void TPortSetupFrame::ApplyState(const TPortSetupState& state) {
  // In the order FillDefaults gives: port, transfer rate, parity, stop bits, then the fields.
  ApplyList(PortNumCBox, state.PortNum);
  ApplyList(SpeedCBox, state.Speed);
  // Parity is applied before stop bits, unlike the tab order, to follow FillDefaults.
  ApplyList(ParityCBox, state.Parity);
  ApplyList(StopBitCBox, state.StopBit);
  ApplyField(ReadIntervalEd, state.ReadIntervalText);
  ApplyField(WriteIntervalEd, state.WriteIntervalText);
}
