// The rules of the window's command flow, without a window: which commands
// start while another one waits, which are kept and which are thrown away;
// in which order the kept things run once it has ended; when a box must wait
// and when the auto-repeat may start an exchange.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CommandFlow.h"

namespace {

using TAdmission = TCommandFlow::TAdmission;
using TNext = TCommandFlow::TNext;

// What the flow cannot see for itself, set by each case.
struct TWorld {
  bool waiting = false;
  bool dialogOpen = false;
  int wakes = 0;
};

TCommandFlow MakeFlow(TWorld& world) {
  return TCommandFlow(TCommandFlow::TProbes{.Waiting = [&world] { return world.waiting; },
                                            .DialogOpen = [&world] { return world.dialogOpen; },
                                            .Wake = [&world] { ++world.wakes; }});
}

// The situations a command can be given in.
enum class TSituation { Idle, InsideCommand, Waiting, WriteRunning, WriteShowsBox };

void Enter(TSituation situation, TWorld& world, TCommandFlow& flow) {
  switch (situation) {
    case TSituation::Idle: break;
    case TSituation::InsideCommand: flow.CommandBegins(); break;  // a command runs another one
    case TSituation::Waiting:
      flow.CommandBegins();
      world.waiting = true;
      break;
    case TSituation::WriteRunning:
      flow.CommandBegins();
      flow.WriteBegins();
      world.waiting = true;
      break;
    case TSituation::WriteShowsBox:  // the write's own box: no local wait, a dialog open
      flow.CommandBegins();
      flow.WriteBegins();
      world.dialogOpen = true;
      break;
  }
}

struct TAdmitCase {
  const char* name;
  TSituation situation;
  TOperationCode code;
  TAdmission expected;
};

const TAdmitCase kAdmitCases[] = {
    // Nothing runs: every command starts.
    {"IdleSend", TSituation::Idle, TOperationCode::opSend, TAdmission::Run},
    {"IdleSave", TSituation::Idle, TOperationCode::opSaveTerminal, TAdmission::Run},
    {"IdleExit", TSituation::Idle, TOperationCode::opExit, TAdmission::Run},
    {"IdleSettings", TSituation::Idle, TOperationCode::opConfigurePort, TAdmission::Run},
    // A command that runs another one without waiting (a mode switch turns
    // autoscroll on, a reopen refreshes the status bar).
    {"NestedAutoscroll", TSituation::InsideCommand, TOperationCode::opToggleAutoScroll, TAdmission::Run},
    {"NestedMenuItem", TSituation::InsideCommand, TOperationCode::opClearTerminal, TAdmission::Run},
    // A command waits: text computations, the status and display switches start...
    {"WaitStatus", TSituation::Waiting, TOperationCode::opRefreshStatus, TAdmission::Run},
    {"WaitHeader", TSituation::Waiting, TOperationCode::opHeaderChanged, TAdmission::Run},
    {"WaitBody", TSituation::Waiting, TOperationCode::opBodyChanged, TAdmission::Run},
    {"WaitPacketText", TSituation::Waiting, TOperationCode::opPacketTextChanged, TAdmission::Run},
    {"WaitAutoscroll", TSituation::Waiting, TOperationCode::opToggleAutoScroll, TAdmission::Run},
    {"WaitDecodeRequests", TSituation::Waiting, TOperationCode::opToggleDecodeRequests, TAdmission::Run},
    {"WaitDecodeAnswers", TSituation::Waiting, TOperationCode::opToggleDecodeAnswers, TAdmission::Run},
    {"WaitAlign", TSituation::Waiting, TOperationCode::opToggleAlignElements, TAdmission::Run},
    {"WaitHexFirst", TSituation::Waiting, TOperationCode::opToggleHex, TAdmission::Run},
    {"WaitHexLast", TSituation::Waiting, TOperationCode::opToggleHexLast, TAdmission::Run},
    // ...the other menu items, the settings, a mode tab and the exit are kept...
    {"WaitSave", TSituation::Waiting, TOperationCode::opSaveTerminal, TAdmission::Keep},
    {"WaitClear", TSituation::Waiting, TOperationCode::opClearTerminal, TAdmission::Keep},
    {"WaitAutosave", TSituation::Waiting, TOperationCode::opToggleAutosave, TAdmission::Keep},
    {"WaitExit", TSituation::Waiting, TOperationCode::opExit, TAdmission::Keep},
    {"WaitSettings", TSituation::Waiting, TOperationCode::opConfigurePort, TAdmission::Keep},
    {"WaitModeSwitch", TSituation::Waiting, TOperationCode::opSwitchMode, TAdmission::Keep},
    // ...and a second command is thrown away.
    {"WaitSend", TSituation::Waiting, TOperationCode::opSend, TAdmission::Drop},
    {"WaitReceive", TSituation::Waiting, TOperationCode::opReceive, TAdmission::Drop},
    {"WaitWrite", TSituation::Waiting, TOperationCode::opWriteRegisters, TAdmission::Drop},
    {"WaitSelectDevice", TSituation::Waiting, TOperationCode::opSelectDevice, TAdmission::Drop},
    {"WaitLoadSlaveTable", TSituation::Waiting, TOperationCode::opLoadSlaveTable, TAdmission::Drop},
    {"WaitChangeAddress", TSituation::Waiting, TOperationCode::opChangeAddress, TAdmission::Drop},
    // A register write counts as waiting from its start to its end, its own
    // boxes included.
    {"WriteStatus", TSituation::WriteRunning, TOperationCode::opRefreshStatus, TAdmission::Run},
    {"WriteSave", TSituation::WriteRunning, TOperationCode::opSaveTerminal, TAdmission::Keep},
    {"WriteSettings", TSituation::WriteRunning, TOperationCode::opConfigurePort, TAdmission::Keep},
    {"WriteSecondWrite", TSituation::WriteRunning, TOperationCode::opWriteRegisters, TAdmission::Drop},
    {"WriteBoxSettings", TSituation::WriteShowsBox, TOperationCode::opConfigurePort, TAdmission::Keep},
    {"WriteBoxReceive", TSituation::WriteShowsBox, TOperationCode::opReceive, TAdmission::Drop},
};

class CommandFlowAdmit : public ::testing::TestWithParam<TAdmitCase> {};

TEST_P(CommandFlowAdmit, MeetsTheCommandAsItsKindAsks) {
  const TAdmitCase& c = GetParam();
  TWorld world;
  TCommandFlow flow = MakeFlow(world);
  Enter(c.situation, world, flow);
  EXPECT_EQ(flow.Admit(c.code), c.expected);
  // What was kept is something to carry out; nothing else is.
  EXPECT_EQ(flow.HasKept(), c.expected == TAdmission::Keep);
}

INSTANTIATE_TEST_SUITE_P(Table, CommandFlowAdmit, ::testing::ValuesIn(kAdmitCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The exit chosen from the menu during a wait is the window system's close:
// the end is asked (a register write's drain stops) and the waits are woken.
TEST(CommandFlow, ExitDuringAWaitIsAClose) {
  TWorld world;
  TCommandFlow flow = MakeFlow(world);
  Enter(TSituation::Waiting, world, flow);
  EXPECT_FALSE(flow.EndAsked().load());
  EXPECT_EQ(flow.Admit(TOperationCode::opExit), TAdmission::Keep);
  EXPECT_TRUE(flow.EndWished());
  EXPECT_TRUE(flow.EndAsked().load());
  EXPECT_FALSE(flow.EndingWithoutQuestion());
  EXPECT_EQ(world.wakes, 1);
}

// One thing a command may be left with: what was kept while it waited.
enum class TKept { PortChange, ModeSwitch, BoxA, BoxB, Save, Clear, Autosave, Close, End };

void Keep(TKept kept, TCommandFlow& flow, std::vector<std::string>& shown) {
  switch (kept) {
    case TKept::PortChange: flow.Admit(TOperationCode::opConfigurePort); break;
    case TKept::ModeSwitch: flow.WishModeSwitch(); break;
    case TKept::BoxA: flow.KeepBox([&shown] { shown.push_back("box A"); }); break;
    case TKept::BoxB: flow.KeepBox([&shown] { shown.push_back("box B"); }); break;
    case TKept::Save: flow.Admit(TOperationCode::opSaveTerminal); break;
    case TKept::Clear: flow.Admit(TOperationCode::opClearTerminal); break;
    case TKept::Autosave: flow.Admit(TOperationCode::opToggleAutosave); break;
    case TKept::Close: flow.WishClose(); break;
    case TKept::End: flow.WishEnd(); break;
  }
}

// What carrying out the kept things does, step by step, as the window does
// it: each step is named; a box is shown and answered.
std::vector<std::string> CarryOut(TCommandFlow& flow, std::vector<std::string>& shown) {
  std::vector<std::string> steps;
  for (int guard = 0; guard < 20; ++guard) {
    TNext next = flow.TakeNext();
    switch (next.What) {
      case TNext::None: return steps;
      case TNext::EndWithoutQuestion: steps.push_back("end"); return steps;
      case TNext::PortChange: steps.push_back("settings"); break;
      case TNext::ModeSwitch: steps.push_back("mode"); break;
      case TNext::Box:
        next.Show();
        steps.push_back(shown.back());
        flow.HeldBoxShown();
        break;
      case TNext::MenuItem:
        steps.push_back(next.Code == TOperationCode::opSaveTerminal    ? "save"
                        : next.Code == TOperationCode::opClearTerminal ? "clear"
                                                                       : "autosave");
        break;
      case TNext::Close: steps.push_back("close"); return steps;
    }
  }
  steps.push_back("endless");
  return steps;
}

struct TOrderCase {
  const char* name;
  std::vector<TKept> kept;  // in the order they came
  std::vector<std::string> steps;
};

const TOrderCase kOrderCases[] = {
    {"Nothing", {}, {}},
    {"MenuItemsInTheOrderChosenEachOnce", {TKept::Clear, TKept::Save, TKept::Autosave}, {"clear", "save", "autosave"}},
    {"SameItemTwiceRunsTwice", {TKept::Save, TKept::Save}, {"save", "save"}},
    {"SettingsThenModeThenBoxesThenItems",
     {TKept::Save, TKept::BoxA, TKept::ModeSwitch, TKept::BoxB, TKept::PortChange},
     {"settings", "mode", "box A", "box B", "save"}},
    // The program is to end: the boxes still show, then the close; what
    // would only prepare later work is left out.
    {"CloseAfterTheBoxes",
     {TKept::PortChange, TKept::Save, TKept::Close, TKept::BoxA, TKept::ModeSwitch},
     {"box A", "close"}},
    {"CloseAlone", {TKept::Close}, {"close"}},
    // An end from outside comes before anything else, the boxes included.
    {"EndBeforeEverything", {TKept::BoxA, TKept::Save, TKept::End}, {"end"}},
};

class CommandFlowOrder : public ::testing::TestWithParam<TOrderCase> {};

TEST_P(CommandFlowOrder, KeptThingsRunOnceTheCommandHasEndedInTheirOrder) {
  const TOrderCase& c = GetParam();
  TWorld world;
  TCommandFlow flow = MakeFlow(world);
  std::vector<std::string> shown;
  Enter(TSituation::Waiting, world, flow);
  for (const TKept kept : c.kept) Keep(kept, flow, shown);

  // Nothing runs while the command still waits, nor once its wait has ended
  // while it still runs.
  EXPECT_EQ(flow.TakeNext().What, TNext::None);
  world.waiting = false;
  EXPECT_EQ(flow.TakeNext().What, TNext::None);
  EXPECT_EQ(flow.CommandEnds(), true);

  EXPECT_EQ(CarryOut(flow, shown), c.steps);
}

INSTANTIATE_TEST_SUITE_P(Table, CommandFlowOrder, ::testing::ValuesIn(kOrderCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Kept things wait for every command, for a held box being answered and for
// the close; a box given while one is shown waits its turn.
TEST(CommandFlow, NothingKeptRunsInsideACommandAHeldBoxOrTheClose) {
  TWorld world;
  TCommandFlow flow = MakeFlow(world);
  std::vector<std::string> shown;
  Enter(TSituation::Waiting, world, flow);
  Keep(TKept::BoxA, flow, shown);
  Keep(TKept::Save, flow, shown);
  world.waiting = false;
  flow.CommandEnds();

  TNext box = flow.TakeNext();
  ASSERT_EQ(box.What, TNext::Box);
  EXPECT_TRUE(flow.BoxMustWait()) << "a box given while a held one shows";
  EXPECT_EQ(flow.TakeNext().What, TNext::None);
  EXPECT_FALSE(flow.AutoExchangeMayStart());
  flow.HeldBoxShown();

  // A kept item that starts a command of its own: what is left waits for it.
  flow.CommandBegins();
  EXPECT_EQ(flow.TakeNext().What, TNext::None);
  flow.CommandEnds();
  ASSERT_EQ(flow.TakeNext().What, TNext::MenuItem);

  // A register write without a local wait (its boxes) holds them too.
  Keep(TKept::Clear, flow, shown);
  flow.WriteBegins();
  EXPECT_EQ(flow.TakeNext().What, TNext::None);
  flow.WriteEnds();
  EXPECT_TRUE(flow.CloseBegins());
  EXPECT_FALSE(flow.CloseBegins()) << "the close begins once";
  EXPECT_EQ(flow.TakeNext().What, TNext::None);
  EXPECT_FALSE(flow.HasKept());
}

struct TAutoCase {
  const char* name;
  std::function<void(TWorld&, TCommandFlow&)> situation;
  bool mayStart;
};

const TAutoCase kAutoCases[] = {
    {"Idle", [](TWorld&, TCommandFlow&) {}, true},
    {"InsideACommand", [](TWorld&, TCommandFlow& f) { f.CommandBegins(); }, false},
    {"ACommandWaits", [](TWorld& w, TCommandFlow&) { w.waiting = true; }, false},
    {"AWriteRuns", [](TWorld&, TCommandFlow& f) { f.WriteBegins(); }, false},
    {"ADialogBoxOrPopupIsOpen", [](TWorld& w, TCommandFlow&) { w.dialogOpen = true; }, false},
    {"ABoxIsHeldBack", [](TWorld&, TCommandFlow& f) { f.KeepBox([] {}); }, false},
    {"AMenuItemIsKept",
     [](TWorld& w, TCommandFlow& f) {
       w.waiting = true;
       f.Admit(TOperationCode::opSaveTerminal);
       w.waiting = false;
     },
     false},
    {"AModeSwitchIsKept", [](TWorld&, TCommandFlow& f) { f.WishModeSwitch(); }, false},
    {"ASettingsChangeIsKept",
     [](TWorld& w, TCommandFlow& f) {
       w.waiting = true;
       f.Admit(TOperationCode::opConfigurePort);
       w.waiting = false;
     },
     false},
    {"ACloseIsWished", [](TWorld&, TCommandFlow& f) { f.WishClose(); }, false},
    {"TheWindowCloses", [](TWorld&, TCommandFlow& f) { f.CloseBegins(); }, false},
    {"AReopenIsFoldedIn", [](TWorld&, TCommandFlow& f) { f.WishReopen(); }, true},
};

class CommandFlowAutoRepeat : public ::testing::TestWithParam<TAutoCase> {};

TEST_P(CommandFlowAutoRepeat, StartsAnExchangeOnlyWhenNothingElseWaitsOrIsOpen) {
  const TAutoCase& c = GetParam();
  TWorld world;
  TCommandFlow flow = MakeFlow(world);
  c.situation(world, flow);
  EXPECT_EQ(flow.AutoExchangeMayStart(), c.mayStart);
}

INSTANTIATE_TEST_SUITE_P(Table, CommandFlowAutoRepeat, ::testing::ValuesIn(kAutoCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// An error box of the auto-repeat's exchange marks it failed (its receive is
// not tried); one of another command does not, and the next exchange starts
// clean.
TEST(CommandFlow, ErrorBoxesCountOnlyInsideTheAutoRepeatsExchange) {
  TWorld world;
  TCommandFlow flow = MakeFlow(world);
  EXPECT_FALSE(flow.ErrorBoxInAutoExchange());
  EXPECT_FALSE(flow.AutoExchangeFailed());
  flow.AutoExchangeBegins();
  EXPECT_TRUE(flow.ErrorBoxInAutoExchange());
  EXPECT_TRUE(flow.AutoExchangeFailed());
  flow.AutoExchangeEnds();
  EXPECT_FALSE(flow.ErrorBoxInAutoExchange());
  flow.AutoExchangeBegins();
  EXPECT_FALSE(flow.AutoExchangeFailed());
}

// Settings changed while the port reopens make one more open, however many.
TEST(CommandFlow, ChangesDuringAReopenFoldIntoOneMoreOpen) {
  TWorld world;
  TCommandFlow flow = MakeFlow(world);
  EXPECT_FALSE(flow.TakeReopenWish());
  flow.WishReopen();
  flow.WishReopen();
  EXPECT_TRUE(flow.TakeReopenWish());
  EXPECT_FALSE(flow.TakeReopenWish());
}

// An end from outside while a box or dialog is open: the end is asked at
// once and the waits woken; it is carried out first once nothing runs.
TEST(CommandFlow, AnEndFromOutsideIsAskedAtOnceAndCarriedOutFirst) {
  TWorld world;
  TCommandFlow flow = MakeFlow(world);
  std::vector<std::string> shown;
  Enter(TSituation::WriteShowsBox, world, flow);
  Keep(TKept::ModeSwitch, flow, shown);
  flow.WishEnd();
  EXPECT_TRUE(flow.EndAsked().load());
  EXPECT_TRUE(flow.EndingWithoutQuestion());
  EXPECT_EQ(world.wakes, 1);
  EXPECT_EQ(flow.TakeNext().What, TNext::None);
  flow.WriteEnds();
  flow.CommandEnds();
  EXPECT_EQ(flow.TakeNext().What, TNext::EndWithoutQuestion);
}

}  // namespace
