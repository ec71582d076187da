#pragma once
// One terminal list on screen: a list view over its own TTerminalListModel, in the
// terminal's fixed-pitch font, keeping the newest line in view when its lines ask for it.

#include <QListView>

class QMenu;
class TTerminalListModel;

class TTerminalListBox : public QListView {
  Q_OBJECT

public:
  static constexpr int kItemHeight = 14;
  static constexpr int kScrollWidth = 10000;

  explicit TTerminalListBox(QWidget* parent = nullptr);
  ~TTerminalListBox() override;

  // The list's lines; this is what the transport logs to.
  TTerminalListModel* List() const { return list_; }
  // The menu shown on a right click.
  void SetPopupMenu(QMenu* menu) { popup_ = menu; }
  QMenu* PopupMenu() const { return popup_; }
  // Number of whole lines the view shows.
  int VisibleLines() const;
  // The first row in view.
  int TopIndex() const;

protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void OnLinesShown(bool autoScroll, qulonglong topIndex);

  TTerminalListModel* list_ = nullptr;
  QMenu* popup_ = nullptr;
  bool scrollPending_ = false;
};
