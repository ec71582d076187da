// The busy flag: its name rule, set/reset/query by name, a flag seen by
// another process, and no object left behind once its owner closes it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "RegistersBusy.h"

namespace {

bool ShmExists(const std::string& name) { return std::filesystem::exists("/dev/shm/" + name); }

}  // namespace

TEST(RegistersBusy, NameRule) {
  EXPECT_EQ(MakeBusyEventName(""), "_VQPTEST_REGISTERSA_EVENT");
  EXPECT_EQ(MakeBusyEventName("45000.5"), "_VQPTEST_REGISTERSA_EVENT45000.5");
  EXPECT_EQ(MakeBusyEventName(std::string(300, '1')).size(), 255u);
  const std::string a = MakeNewBusyEventName();
  const std::string b = MakeNewBusyEventName();
  EXPECT_NE(a, b);
  ASSERT_TRUE(a.starts_with("_VQPTEST_REGISTERSA_EVENT4"));  // a day count in the 40000s or later
  EXPECT_NE(a.find('.'), std::string::npos);
}

TEST(RegistersBusy, SetResetAndQueryByTheCurrentName) {
  SetBusyEventName(MakeNewBusyEventName());
  EXPECT_FALSE(SetBusyEvent());  // none exists yet
  EXPECT_FALSE(ResetBusyEvent());
  EXPECT_FALSE(IsRegistersBusy());
  {
    TBusyEvent event;
    ASSERT_TRUE(CreateBusyEvent(event));
    const std::string name = event.Name();
    EXPECT_TRUE(ShmExists(name));
    EXPECT_FALSE(IsRegistersBusy());  // created not set
    EXPECT_TRUE(SetBusyEvent());
    EXPECT_TRUE(IsRegistersBusy());
    EXPECT_TRUE(SetBusyEvent());  // manual reset: stays set
    EXPECT_TRUE(IsRegistersBusy());
    EXPECT_TRUE(ResetBusyEvent());
    EXPECT_FALSE(IsRegistersBusy());
    EXPECT_TRUE(SetBusyEvent());

    // A new current name leaves the earlier flag alone.
    SetBusyEventName(MakeNewBusyEventName());
    EXPECT_FALSE(IsRegistersBusy());
    EXPECT_TRUE(IsRegistersBusy(name));

    event.Close();
    EXPECT_FALSE(ShmExists(name));
    EXPECT_FALSE(IsRegistersBusy(name));
    EXPECT_FALSE(SetBusyEvent(name));
  }
}

TEST(RegistersBusy, AnExistingFlagIsUsedUnchangedAndKeptByItsMaker) {
  const std::string name = MakeNewBusyEventName();
  TBusyEvent first;
  ASSERT_TRUE(first.Create(name));
  ASSERT_TRUE(SetBusyEvent(name));
  {
    TBusyEvent second;
    ASSERT_TRUE(second.Create(name));
    EXPECT_TRUE(IsRegistersBusy(name));  // not reset by the second creation
  }
  EXPECT_TRUE(ShmExists(name));  // only its maker removes it
  first.Close();
  EXPECT_FALSE(ShmExists(name));
}

TEST(RegistersBusy, NamesTheSystemRefuses) {
  TBusyEvent event;
  EXPECT_FALSE(event.Create(""));
  EXPECT_FALSE(event.Create("a/b"));
  EXPECT_FALSE(event.IsOpen());
  EXPECT_FALSE(SetBusyEvent("a/b"));
  EXPECT_FALSE(IsRegistersBusy(""));
  // The longest name the rule makes is accepted.
  const std::string longest = MakeBusyEventName(std::string(300, '7'));
  ASSERT_TRUE(event.Create(longest));
  EXPECT_TRUE(SetBusyEvent(longest));
  EXPECT_TRUE(IsRegistersBusy(longest));
  event.Close();
  EXPECT_FALSE(ShmExists(longest));
}

TEST(RegistersBusy, AnotherProcessSeesTheFlagByItsName) {
  const std::string name = MakeNewBusyEventName();
  TBusyEvent event;
  ASSERT_TRUE(event.Create(name));
  // The child reports the flag as it sees it, then sets it for the parent.
  const auto childSees = [&](bool setAfter) {
    const pid_t child = ::fork();
    if (child == 0) {
      const bool busy = IsRegistersBusy(name);
      if (setAfter) SetBusyEvent(name);
      ::_exit(busy ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(childSees(false), 0);
  ASSERT_TRUE(SetBusyEvent(name));
  EXPECT_EQ(childSees(false), 1);
  ASSERT_TRUE(ResetBusyEvent(name));
  EXPECT_EQ(childSees(true), 0);
  EXPECT_TRUE(IsRegistersBusy(name));
  event.Close();
}
