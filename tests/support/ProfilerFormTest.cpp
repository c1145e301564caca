// The profiler's form values and its text helpers.
#include "Profiler.h"
#include "ProfilerTestSupport.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Checks the values a Profiler takes from the support form, along with its static text and date
// helpers; no test here writes a file or waits for an answer. Names, companies, title and e-mail
// come back in a JSON-safe form, while the description and the requester type come back as typed.
// Tables drive the text cases, and the table rows run as separate tests named after their first
// member, which must therefore be unique and alphanumeric. The delegate is declared before the
// profiler in each body, so it is destroyed after it.
struct JsonSafeCase {
  const char* name;
  QString typed;
  QString expected;
};

class ProfilerJsonSafeTest : public ::testing::TestWithParam<JsonSafeCase> {};

// Every value that goes into a request body comes back in the same JSON-safe form.
TEST_P(ProfilerJsonSafeTest, TheFiveFormValuesComeBackJsonSafe) {
  RecordingProfilerDelegate delegate;
  Profiler profiler(&delegate);
  // Pairs a setter with its getter so that one loop covers four fields. The lambdas refer to the
  // local profiler and must not outlive the test body.
  struct Field {
    const char* name;
    std::function<void(const QString&)> set;
    std::function<QString()> get;
  };
  const Field fields[] = {
      {"yourName", [&](const QString& v) { profiler.setYourName(v); }, [&] { return profiler.yourName(); }},
      {"yourCompany", [&](const QString& v) { profiler.setYourCompany(v); }, [&] { return profiler.yourCompany(); }},
      {"endUserCompany", [&](const QString& v) { profiler.setEndUserCompany(v); }, [&] { return profiler.endUserCompany(); }},
      {"title", [&](const QString& v) { profiler.setTitle(v); }, [&] { return profiler.title(); }},
  };
  for (const Field& field : fields) {
    field.set(GetParam().typed);
    EXPECT_EQ(field.get(), GetParam().expected) << field.name;
  }
  // The e-mail too, once its spaces are gone.
  QString withoutSpaces = GetParam().typed;
  // Only the plain space is removed. "Anne Smith" becomes "AnneSmith", but the tab in the tab case
  // stays and is then escaped like in the other fields.
  withoutSpaces.remove(QLatin1Char(' '));
  profiler.setEmail(GetParam().typed);
  EXPECT_EQ(profiler.email(), Profiler::makeStringComplientForJsonFormat(withoutSpaces));
  EXPECT_EQ(Profiler::makeStringComplientForJsonFormat(GetParam().typed), GetParam().expected);
}

// Double quotes become single ones, backslashes are dropped, and tabs and line feeds become
// two-character escapes. Dropping the backslashes last would strip the new escapes too, and the
// "all" case would end in "tn". A typed backslash followed by n is not a line feed, so only the n
// is left.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfilerJsonSafeTest,
    ::testing::Values(JsonSafeCase{"plain", QStringLiteral("Anne Smith"), QStringLiteral("Anne Smith")},
                      JsonSafeCase{"quote", QStringLiteral("The \"Studio\""), QStringLiteral("The 'Studio'")},
                      JsonSafeCase{"backslash", QStringLiteral("a\\b\\\\c"), QStringLiteral("abc")},
                      JsonSafeCase{"tab", QStringLiteral("a\tb"), QStringLiteral("a\\tb")},
                      JsonSafeCase{"lineFeed", QStringLiteral("a\nb"), QStringLiteral("a\\nb")},
                      // The backslash goes before the tab and the line feed get theirs.
                      JsonSafeCase{"all", QStringLiteral("\"x\\\"\t\n"), QStringLiteral("'x'\\t\\n")},
                      JsonSafeCase{"backslashBeforeN", QStringLiteral("\\n"), QStringLiteral("n")},
                      JsonSafeCase{"empty", QString(), QStringLiteral("")},
                      JsonSafeCase{"unicode", QStringLiteral("Régie «2»"), QStringLiteral("Régie «2»")}),
    [](const ::testing::TestParamInfo<JsonSafeCase>& info) { return std::string(info.param.name); });

TEST(ProfilerFormTest, NeverSetValuesAreEmptyTexts) {
  RecordingProfilerDelegate delegate;
  Profiler profiler(&delegate);
  for (const QString& value : {profiler.yourName(), profiler.yourCompany(), profiler.endUserCompany(), profiler.email(),
                               profiler.title(), profiler.problemDescription(), profiler.requesterType()}) {
    // A null QString also counts as empty, so this check is needed besides the next one to show
    // that the getters give a real empty text.
    EXPECT_FALSE(value.isNull());
    EXPECT_TRUE(value.isEmpty());
  }
  EXPECT_FALSE(profiler.agree());
  EXPECT_FALSE(profiler.alreadySearchedInDB());
  EXPECT_TRUE(profiler.documentsInvolved().isEmpty());
  EXPECT_TRUE(profiler.supportFilesPath().isEmpty());
  // The value before any lookup. A lookup that finds nothing replaces it with no value at all, so
  // the two states can be told apart.
  EXPECT_EQ(profiler.deviceModelName(), std::optional<QString>(QStringLiteral("unknown_device")));
}

// Quotes, tab, line feed and backslash all come back raw, so code that puts these two values into
// JSON has to escape them itself.
TEST(ProfilerFormTest, DescriptionAndRequesterTypeAreKeptAsTyped) {
  RecordingProfilerDelegate delegate;
  Profiler profiler(&delegate);
  profiler.setProblemDescription(QStringLiteral("It \"froze\"\tat\n\\10:00"));
  profiler.setRequesterType(QStringLiteral("end-\"user\""));
  EXPECT_EQ(profiler.problemDescription(), QStringLiteral("It \"froze\"\tat\n\\10:00"));
  EXPECT_EQ(profiler.requesterType(), QStringLiteral("end-\"user\""));
}

// Spaces go wherever they are: at the start, at the end and on either side of the inner signs.
TEST(ProfilerFormTest, AnEmailIsStoredWithoutItsSpaces) {
  RecordingProfilerDelegate delegate;
  Profiler profiler(&delegate);
  profiler.setEmail(QStringLiteral(" anne .smith @ example.com "));
  EXPECT_EQ(profiler.email(), QStringLiteral("anne.smith@example.com"));
}

// Neither value is set in this test, so the test run has to supply both beforehand.
TEST(ProfilerFormTest, NameAndVersionComeFromTheApplicationInformation) {
  RecordingProfilerDelegate delegate;
  Profiler profiler(&delegate);
  EXPECT_EQ(profiler.applicationName(), QStringLiteral("Caldrane Video"));
  EXPECT_EQ(profiler.version(), QStringLiteral("3.2.1"));
}

TEST(ProfilerFormTest, TheOccurrenceDateIsTheEpochUntilSetAndAfterClearing) {
  RecordingProfilerDelegate delegate;
  Profiler profiler(&delegate);
  // Given in UTC so that it is the same instant in any time zone. QDateTime compares instants, so
  // the comparison does not depend on the zone of the returned value.
  const QDateTime epoch(QDate(1970, 1, 1), QTime(0, 0), QTimeZone::utc());
  EXPECT_FALSE(profiler.hasOccuredDate());
  EXPECT_EQ(profiler.occuredDate(), epoch);
  EXPECT_EQ(profiler.occuredDate().toMSecsSinceEpoch(), 0);
  const QDateTime set(QDate(2025, 3, 2), QTime(14, 0));
  profiler.setOccuredDate(set);
  EXPECT_TRUE(profiler.hasOccuredDate());
  EXPECT_EQ(profiler.occuredDate(), set);
  // An invalid date clears the stored one. As the getter then gives the epoch again,
  // hasOccuredDate is what tells an unset date from a real one.
  profiler.setOccuredDate(QDateTime());
  EXPECT_FALSE(profiler.hasOccuredDate());
  EXPECT_EQ(profiler.occuredDate(), epoch);
}

// The helper takes the date first, then the start and the end. One millisecond beyond either end
// is already outside.
TEST(ProfilerFormTest, ADateBetweenIncludesBothEnds) {
  const QDateTime start(QDate(2025, 3, 1), QTime(0, 0));
  const QDateTime end(QDate(2025, 3, 3), QTime(14, 0));
  EXPECT_TRUE(Profiler::dateIsBetweenDate(start, start, end));
  EXPECT_TRUE(Profiler::dateIsBetweenDate(end, start, end));
  EXPECT_TRUE(Profiler::dateIsBetweenDate(start.addSecs(3600), start, end));
  EXPECT_FALSE(Profiler::dateIsBetweenDate(start.addMSecs(-1), start, end));
  EXPECT_FALSE(Profiler::dateIsBetweenDate(end.addMSecs(1), start, end));
}

struct BetweenCase {
  const char* name;
  QString start;
  QString text;
  // No value means that the start text was not found; an empty text means it was found with
  // nothing behind it.
  std::optional<QString> expected;
};

class ProfilerStringBetweenTest : public ::testing::TestWithParam<BetweenCase> {};

TEST_P(ProfilerStringBetweenTest, CollectsUpToTheEndCharacter) {
  EXPECT_EQ(Profiler::stringBetween(GetParam().start, GetParam().text, QLatin1Char('\n')), GetParam().expected);
}

// Longer than the limit of 100000 and without a line feed, so only the limit can end the
// collecting. It has to be defined above the instantiation, which reads it while the program
// starts.
const QString kLongRest(150000, QLatin1Char('x'));

// The end of the text closes a value just as a line feed does. The limit counts only what follows
// the start text: "N: " is not part of the 100000 characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfilerStringBetweenTest,
    ::testing::Values(
        BetweenCase{"noStart", QStringLiteral("Model Name: "), QStringLiteral("Hardware:\n  Chip: X\n"), std::nullopt},
        BetweenCase{"line", QStringLiteral("Model Name: "), QStringLiteral("Hardware:\n  Model Name: Mac Pro\n  Chip: X\n"),
                    QStringLiteral("Mac Pro")},
        BetweenCase{"endAtOnce", QStringLiteral("Model Name: "), QStringLiteral("Model Name: \nChip"), QStringLiteral("")},
        BetweenCase{"lastLineWithoutLineFeed", QStringLiteral("Model Name: "), QStringLiteral("a\nModel Name: Mac mini"),
                    QStringLiteral("Mac mini")},
        BetweenCase{"startAtTheEnd", QStringLiteral("Model Name: "), QStringLiteral("Model Name: "), QStringLiteral("")},
        BetweenCase{"firstOccurrence", QStringLiteral("N: "), QStringLiteral("N: one\nN: two\n"), QStringLiteral("one")},
        BetweenCase{"cappedAt100000", QStringLiteral("N: "), QStringLiteral("N: ") + kLongRest,
                    QString(100000, QLatin1Char('x'))}),
    [](const ::testing::TestParamInfo<BetweenCase>& info) { return std::string(info.param.name); });

}  // namespace
