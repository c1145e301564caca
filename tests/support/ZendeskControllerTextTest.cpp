// The desk client's text rules: substring search, post encoding, JSON string content, query
// escaping, its Base64, the credential file and the tags.
#include "SupportDeskCredential.h"
#include "TestSupport.h"
#include "ZendeskController.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Hands out whatever `info` holds at the moment of the call. The controller is given a pointer to
// this object, so a test can change the answers after building the controller.
struct InfoDelegate : ZendeskControllerDelegate_Protocol {
  QVariantMap info;
  QVariantMap applicationInfo() override { return info; }
};

// Puts a present text in quotes and leaves "absent" bare, so an empty result and a missing one
// compare as different, and a failed check prints which of the two it was. A null QString counts
// as empty here, not as absent.
std::string show(const std::optional<QString>& text) { return text ? '"' + text->toStdString() + '"' : "absent"; }

}  // namespace

// The search knows nothing of JSON: it finds the key as plain text and returns what stands between
// it and the next end character. For a string value the key therefore includes the opening quote
// and the end is a quote. For a number it stops at the colon and the end is a comma, which also
// makes a JSON null come back as the four letters "null". An empty value gives an empty text,
// while a missing key or a missing end character gives no value.
TEST(ZendeskControllerText, SubstringSearch) {
  struct Case {
    const char* key;
    QString text;
    char end;
    std::optional<QString> expected;
  };
  const Case cases[] = {
      {"\"token\":\"", R"({"upload":{"token":"abc123","attachment":{}}})", '"', QStringLiteral("abc123")},
      {"name\":\"", R"({"id":1,"name":"","email":"x"})", '"', QString()},
      {"organization_id\":", R"({"organization_id":null,"x":1})", ',', QStringLiteral("null")},
      {"organization_id\":", R"({"organization_id":4567,"x":1})", ',', QStringLiteral("4567")},
      // The first occurrence counts; the value is the raw text, escapes left as they are.
      {"\"subject\":\"", R"({"subject":"a \u00e9 b","subject":"second"})", '"', QStringLiteral(R"(a \u00e9 b)")},
      {"\"token\":\"", R"({"error":"RecordInvalid"})", '"', std::nullopt},
      // No end character before the end of the text.
      {"\"token\":\"", R"({"token":"abc)", '"', std::nullopt},
      {"\"token\":\"", R"({"token":")", '"', std::nullopt},
  };
  for (const Case& c : cases) {
    // Both sides go through show(), because a plain comparison of the texts would not tell a
    // missing result from an empty one in the failure message.
    EXPECT_EQ(show(ZendeskController::valueForCurlKey(QString::fromLatin1(c.key), c.text, QChar::fromLatin1(c.end))),
              show(c.expected))
        << c.key << " in " << c.text.toStdString();
  }
}

// One "x" and the nine characters of the key put the value's first character at index 10. With
// 99,980 letters the closing quote is at index 99,990 and is found. With 99,990 letters it is at
// index 100,000 exactly and is not, so the limit itself is already outside the search.
TEST(ZendeskControllerText, SubstringSearchStopsAtPosition100000) {
  const QString key = QStringLiteral("\"token\":\"");
  struct Case {
    qsizetype valueLength;
    bool found;
  };
  // The key ends at 10; a value that ends before position 100,000 is found, one that runs past it is not.
  for (const Case c : {Case{99980, true}, Case{99990, false}, Case{200000, false}}) {
    const QString text = QStringLiteral("x") + key + QString(c.valueLength, u'a') + u'"';
    const std::optional<QString> value = ZendeskController::valueForCurlKey(key, text, u'"');
    EXPECT_EQ(value.has_value(), c.found) << c.valueLength;
    // The length is checked as well as the presence, so a value cut short at the limit would not
    // pass as found.
    if (value) {
      EXPECT_EQ(value->size(), c.valueLength);
    }
  }
}

// The encoding loses information on purpose: double quotes become single ones and a backslash
// becomes "|", so the result cannot be turned back into the original. Tabs and line feeds become a
// backslash and a letter. A missing text becomes an empty one, so the function has no failure
// result. In the row with two backslashes neither is followed by "n" or "t", so both are replaced.
TEST(ZendeskControllerText, EncodingForAPost) {
  struct Case {
    std::optional<QString> text;
    QString expected;
  };
  const Case cases[] = {
      {std::nullopt, QString()},
      {QString(), QString()},
      {QStringLiteral("plain text"), QStringLiteral("plain text")},
      {QStringLiteral("say \"hi\""), QStringLiteral("say 'hi'")},
      {QStringLiteral("a\tb\nc"), QStringLiteral(R"(a\tb\nc)")},
      {QStringLiteral(R"(C:\path\x)"), QStringLiteral(R"(C:|path|x)")},
      // A backslash before "n" or "t" stays, so that it reads as a line feed or a tab.
      {QStringLiteral(R"(dir\new\table)"), QStringLiteral(R"(dir\new\table)")},
      {QStringLiteral("ends with \\"), QStringLiteral("ends with |")},
      {QStringLiteral("\\\\"), QStringLiteral("||")},
      // Carriage returns and other control characters are left to the body's JSON writing.
      {QStringLiteral("a\r\nb\x01"), QStringLiteral("a\r\\nb\x01")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZendeskController::encodeStringForPost(c.text).toStdString(), c.expected.toStdString())
        << show(c.text);
  }
}

// The result is what goes between the quotes of a JSON string, without the quotes themselves. A
// backslash that already starts a valid escape is kept, otherwise text that has been through
// encodeStringForPost would be escaped twice and show its backslashes. An escape must be complete
// to count: a "u" followed by only two hex digits is not one, so its backslash is doubled. Control
// characters end at 0x1f, which is why the 0x20 in the last row stays a space.
TEST(ZendeskControllerText, JsonStringContent) {
  struct Case {
    QString text;
    QString expected;
  };
  const Case cases[] = {
      // Texts already safe (the profiler's form) are sent unchanged.
      {QStringLiteral("Caldrane Video"), QStringLiteral("Caldrane Video")},
      {QStringLiteral(R"(line one\nline two\tend)"), QStringLiteral(R"(line one\nline two\tend)")},
      {QStringLiteral("caf\u00e9 \u20ac"), QStringLiteral("caf\u00e9 \u20ac")},
      {QStringLiteral(R"(a \u00e9 b)"), QStringLiteral(R"(a \u00e9 b)")},
      // Quotes, lone backslashes and control characters are escaped.
      {QStringLiteral("say \"hi\""), QStringLiteral(R"(say \"hi\")")},
      {QStringLiteral(R"(C:\path)"), QStringLiteral(R"(C:\\path)")},
      {QStringLiteral("end\\"), QStringLiteral(R"(end\\)")},
      {QStringLiteral(R"(\u12)"), QStringLiteral(R"(\\u12)")},
      {QStringLiteral("a\rb"), QStringLiteral(R"(a\u000db)")},
      {QStringLiteral("a\nb\tc"), QStringLiteral(R"(a\u000ab\u0009c)")},
      {QString(QChar(0)) + QStringLiteral("\x01\x1f\x20"), QStringLiteral(R"(\u0000\u0001\u001f )")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZendeskController::jsonStringContent(c.text).toStdString(), c.expected.toStdString());
  }
  // Whatever the text, it makes a JSON string that reads back as the text, the escapes it
  // already held read as JSON escapes.
  const QString awkward = QStringLiteral("q\"uo\\xe\r\x02\x1b\u00e9 \\x\\");
  // The content is wrapped in quotes and an array so that the parser gets a whole document. None
  // of the backslashes in the text starts a valid JSON escape (two stand before "x", one at the
  // end), so each has to be doubled and the parsed string must equal the input exactly.
  const QByteArray document = "[\"" + ZendeskController::jsonStringContent(awkward).toUtf8() + "\"]";
  QJsonParseError error{};
  const QJsonDocument parsed = QJsonDocument::fromJson(document, &error);
  // Stops here on a parse error, because the array would then be empty and the comparison below
  // would fail without showing the cause.
  ASSERT_EQ(error.error, QJsonParseError::NoError) << document.toStdString();
  EXPECT_EQ(parsed.array().at(0).toString(), awkward);
}

// Letters, digits and "-._~" pass unchanged, and each other character is written as its UTF-8
// bytes, one "%" and two upper-case hex digits per byte. A two-byte character such as U+00E9 gives
// %C3%A9, and the euro sign gives three groups. A space becomes %20, and a literal plus must
// become %2B, since many servers read a bare plus in a query as a space.
TEST(ZendeskControllerText, QueryEscaping) {
  struct Case {
    QString text;
    QString expected;
  };
  const Case cases[] = {
      {QStringLiteral("a+b@x.io"), QStringLiteral("a%2Bb%40x.io")},
      {QStringLiteral("Az09-._~"), QStringLiteral("Az09-._~")},
      {QStringLiteral("a b&c=d#e?f/g%h"), QStringLiteral("a%20b%26c%3Dd%23e%3Ff%2Fg%25h")},
      {QStringLiteral("\u00e9\u20ac"), QStringLiteral("%C3%A9%E2%82%AC")},
      {QStringLiteral("'|\"!*()"), QStringLiteral("%27%7C%22%21%2A%28%29")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZendeskController::escapeString(c.text).toStdString(), c.expected.toStdString());
  }
}

// setTagsWithString decodes Base64 and then removes the final byte of the result, so "YWJjZA=="
// decodes to the four bytes "abcd" and returns "abc". White space and "=" are skipped wherever
// they stand, and the remaining characters are taken in fours. Two left over carry one byte and
// three carry two, but a single one holds only six bits and makes the whole text invalid. A text
// with no data characters gives an empty array and not a failure, while one byte of data also ends
// up empty because that byte is dropped.
TEST(ZendeskControllerText, Base64DecodingDropsTheLastByte) {
  struct Case {
    std::optional<QString> text;
    std::optional<QByteArray> expected;
  };
  const Case cases[] = {
      {QStringLiteral("YWJjZA=="), QByteArray("abc")},  // "abcd"
      {QStringLiteral("YWJj"), QByteArray("ab")},       // "abc": no padding
      {QStringLiteral("YWI="), QByteArray("a")},        // "ab": 3 leftover characters
      {QStringLiteral("YQ=="), QByteArray("")},         // "a": 2 leftover characters
      {QStringLiteral("YWJjZA"), QByteArray("abc")},    // padding is not needed
      {QStringLiteral(" YW\nJj\tZA= ="), QByteArray("abc")},  // white space and "=" anywhere
      {QStringLiteral("=Y=W=J=j=Z=A=="), QByteArray("abc")},
      {QString(), QByteArray()},
      {QStringLiteral("===="), QByteArray()},
      {std::nullopt, std::nullopt},
      {QStringLiteral("YWJjZ"), std::nullopt},          // 1 leftover character
      {QStringLiteral("YW*j"), std::nullopt},           // outside the alphabet
      {QStringLiteral("YW-j"), std::nullopt},
      {QStringLiteral("YWJ\u00e9"), std::nullopt},      // not ASCII
      {QStringLiteral("/+8="), QByteArray("\xff")},     // 0xff 0xef
  };
  for (const Case& c : cases) {
    const std::optional<QByteArray> decoded = ZendeskController::setTagsWithString(c.text);
    // Presence is compared first and on its own, since an empty array is a valid result and must
    // not be confused with a refused text.
    EXPECT_EQ(decoded.has_value(), c.expected.has_value()) << show(c.text);
    if (decoded && c.expected) {
      // Compared as hex so that bytes such as 0xff stay readable in a failure message.
      EXPECT_EQ(decoded->toHex().toStdString(), c.expected->toHex().toStdString()) << show(c.text);
    }
  }
}

// The samples have lengths that leave zero, one and two bytes after the last group of three, so
// each form of padding occurs. The one with a zero byte is given its length of 7, as the
// constructor would otherwise stop at that byte. The 1000 bytes of 0xfb encode to "+/v7" over and
// over, which covers both non-alphanumeric characters and shows that a long output is not broken
// into lines.
TEST(ZendeskControllerText, Base64EncodingIsStandard) {
  const QByteArray samples[] = {QByteArray(), QByteArray("a"), QByteArray("ab"), QByteArray("abc"),
                                QByteArray("abcd"), QByteArray("\x00\xff\xfe\x80 ?>", 7),
                                QByteArray(1000, '\xfb')};
  for (const QByteArray& data : samples) {
    EXPECT_EQ(ZendeskController::reloadAllTicketWithString(data).toStdString(), data.toBase64().toStdString());
    // A round trip loses the last byte, as the stored credential expects.
    if (!data.isEmpty()) {
      // The empty sample is left out because it has no last byte to lose, and chopped(1) needs at
      // least one.
      EXPECT_EQ(ZendeskController::setTagsWithString(ZendeskController::reloadAllTicketWithString(data)).value(),
                data.chopped(1));
    }
  }
  // Without a second argument the text is encoded as UTF-8 before the Base64 step, so the accented
  // letter counts as two bytes.
  EXPECT_EQ(ZendeskController::setUsersTag(QStringLiteral("d\u00e9sk/token:x")).toStdString(),
            QStringLiteral("d\u00e9sk/token:x").toUtf8().toBase64().toStdString());
  // In Latin-1 the same letter is the single byte 0xe9, so the choice of encoding changes the
  // Base64 text.
  EXPECT_EQ(ZendeskController::setUsersTag(QStringLiteral("d\u00e9"), QStringConverter::Latin1).toStdString(),
            QByteArray("d\xe9").toBase64().toStdString());
  // reloadTicketWithString goes back from Base64 to text: the last byte is dropped first, and what
  // is left must be complete UTF-8. In the third row the bytes are 61 c3 a9; dropping a9 leaves c3
  // without its second byte, so there is no text at all instead of a damaged one.
  struct Text {
    std::optional<QString> base64;
    std::optional<QString> expected;
  };
  const Text texts[] = {
      {QStringLiteral("dG3mWO57m0CkrfA9XN=="), QStringLiteral("token:secret")},  // "token:secret!"
      {QString::fromLatin1(QByteArray("\xc3\xa9" "a").toBase64()), QStringLiteral("\u00e9")},
      // The last byte dropped cuts the character in two: not a text.
      {QString::fromLatin1(QStringLiteral("a\u00e9").toUtf8().toBase64()), std::nullopt},
      {QStringLiteral("YW*j"), std::nullopt},
  };
  for (const Text& t : texts) {
    EXPECT_EQ(show(ZendeskController::reloadTicketWithString(t.base64)), show(t.expected)) << show(t.base64);
  }
}

// A credential comes back only with the status Loaded, and each other status leaves `base64`
// absent. White space around the contents is removed, so a file ending in a line feed works, and
// one with nothing but white space is Empty. The text itself is not decoded here. One permission
// bit for group or others is enough for TooOpen, even the execute bit alone as in "0601".
TEST(ZendeskControllerText, CredentialFile) {
  const QString folder = TestSupport::makeTempDir(QStringLiteral("credential"));
  struct Case {
    const char* name;
    std::optional<QByteArray> contents;  // none: no file
    QFileDevice::Permissions permissions;
    SupportDeskCredential::Status status;
    std::optional<QString> base64;
  };
  // Read and write for the owner, the base to which the refused cases add one or more bits.
  const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  const Case cases[] = {
      {"absent", std::nullopt, owner, SupportDeskCredential::Status::Missing, std::nullopt},
      {"private", QByteArray("dG3mWO57m0CkrfA9XN==\n"), owner, SupportDeskCredential::Status::Loaded,
       QStringLiteral("dG3mWO57m0CkrfA9XN==")},
      {"owner-only-read", QByteArray("  abc  "), QFileDevice::ReadOwner, SupportDeskCredential::Status::Loaded,
       QStringLiteral("abc")},
      {"0644", QByteArray("abc"), owner | QFileDevice::ReadGroup | QFileDevice::ReadOther,
       SupportDeskCredential::Status::TooOpen, std::nullopt},
      {"0640", QByteArray("abc"), owner | QFileDevice::ReadGroup, SupportDeskCredential::Status::TooOpen,
       std::nullopt},
      {"0604", QByteArray("abc"), owner | QFileDevice::ReadOther, SupportDeskCredential::Status::TooOpen,
       std::nullopt},
      {"0620", QByteArray("abc"), owner | QFileDevice::WriteGroup, SupportDeskCredential::Status::TooOpen,
       std::nullopt},
      {"0601", QByteArray("abc"), owner | QFileDevice::ExeOther, SupportDeskCredential::Status::TooOpen,
       std::nullopt},
      {"blank", QByteArray(" \n\t \r\n"), owner, SupportDeskCredential::Status::Empty, std::nullopt},
      {"empty", QByteArray(), owner, SupportDeskCredential::Status::Empty, std::nullopt},
  };
  for (const Case& c : cases) {
    // The case name is also the file name, so names must stay unique: a second case named
    // "owner-only-read" would try to write to a file that is already read-only.
    const QString path = folder + u'/' + QString::fromLatin1(c.name);
    if (c.contents) {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(*c.contents);
      file.close();
      // The permissions are set after writing for two reasons: those of a new file depend on the
      // process's umask, and a read-only file could not have been opened for writing.
      ASSERT_TRUE(QFile::setPermissions(path, c.permissions));
    }
    const SupportDeskCredential::Result result = SupportDeskCredential::load(path);
    EXPECT_EQ(int(result.status), int(c.status)) << c.name;
    EXPECT_EQ(show(result.base64), show(c.base64)) << c.name;
  }
  // The folder exists but has no contents to read as a file, so it is Unreadable and not Missing.
  // An empty path names nothing and counts as Missing.
  EXPECT_EQ(int(SupportDeskCredential::load(folder).status), int(SupportDeskCredential::Status::Unreadable));
  EXPECT_EQ(int(SupportDeskCredential::load(QString()).status), int(SupportDeskCredential::Status::Missing));
}

// HTTPS is accepted for each host in the table, while plain HTTP needs a host that is this
// computer: "localhost", the IPv6 loopback or an address in the 127 block. The host has to match
// as a whole, so a domain that merely begins with "localhost" or with a loopback address is
// refused. The scheme is checked too, which is why FTP to the loopback address fails, and a
// relative URL has no scheme or host to accept.
TEST(ZendeskControllerText, PlainHttpOnlyToThisComputer) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://desk.example.com/api/v2/requests.json", true},
      {"https://192.0.2.1/api", true},
      {"http://127.0.0.1:8080/api", true},
      {"http://127.255.3.4/api", true},
      {"http://localhost:99/api", true},
      {"http://[::1]:99/api", true},
      {"http://192.0.2.1/api", false},
      {"http://desk.example.com/api", false},
      {"http://128.0.0.1/api", false},
      {"http://localhost.example.com/api", false},
      {"http://127.0.0.1.example.com/api", false},
      {"http://[::2]/api", false},
      {"http://[::ffff:192.0.2.1]/api", false},
      {"ftp://127.0.0.1/api", false},
      {"file:///etc/passwd", false},
      {"/api/v2/requests.json", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZendeskController::mayCarryCredentialTo(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
  }
}

// Codes with a phrase of their own return it, and others fall back on their class: 499 is in the
// 400s and gives "Client Error", 599 gives "Server Error". A number outside the known classes,
// such as 999, gives "Unknown Status", so there is a printable text in each of these cases.
TEST(ZendeskControllerText, ErrorPhrasesAreTheStandardOnes) {
  struct Case {
    int status;
    const char* phrase;
  };
  for (const Case c : {Case{400, "Bad Request"}, Case{401, "Unauthorized"}, Case{404, "Not Found"},
                       Case{422, "Unprocessable Content"}, Case{429, "Too Many Requests"},
                       Case{500, "Internal Server Error"}, Case{503, "Service Unavailable"}, Case{499, "Client Error"},
                       Case{599, "Server Error"}, Case{999, "Unknown Status"}}) {
    EXPECT_EQ(ZendeskController::standardReasonPhrase(c.status).toStdString(), c.phrase) << c.status;
  }
}

// The tags are worked out from the delegate's map at the time of the call. The application tag
// also needs the field's list of options, so it stays unknown here even though the name asked for
// equals the one the delegate gives.
TEST(ZendeskControllerText, ApplicationAndSystemTags) {
  InfoDelegate delegate;
  // The delegate is still empty when the controller gets it. It is declared first so that it
  // outlives the controller, which goes on using the pointer.
  ZendeskController controller(&delegate, SupportSettings{}, nullptr);
  delegate.info = {{QStringLiteral("bundleName"), QStringLiteral("Caldrane Video")},
                   {QStringLiteral("bundleVersion"), QStringLiteral("2.1.3")}};
  // The field's options were never read.
  EXPECT_EQ(controller.zendeskFieldTagForApplicationName(QStringLiteral("Caldrane Video")),
            QStringLiteral("unknown_application"));
  EXPECT_EQ(controller.gatherApplicationName(), QStringLiteral("Caldrane Video"));
  EXPECT_EQ(controller.gatherVersion(), QStringLiteral("2.1.3"));
  struct Case {
    QVariant version;
    const char* tag;
  };
  // The version is cut to its first two parts, so "22.04.3" gives osx_22.04. With only one part,
  // as in "12", there is no such pair and the tag is unknown_os, as it is for a null text and for
  // an invalid QVariant.
  for (const Case& c : {Case{QStringLiteral("12.4"), "osx_12.4"}, Case{QStringLiteral("22.04.3"), "osx_22.04"},
                        Case{QStringLiteral("12"), "unknown_os"}, Case{QString(), "unknown_os"},
                        Case{QVariant(), "unknown_os"}}) {
    // insert() replaces the value of the previous round, so the same controller must give a new
    // answer each time and cannot keep an earlier one.
    delegate.info.insert(QStringLiteral("macOSVersionString"), c.version);
    EXPECT_EQ(controller.zendeskFieldTagForOSVersion().toStdString(), c.tag) << c.version.toString().toStdString();
  }
  // A null delegate is allowed and leads to the same fallback tags as missing information.
  ZendeskController withoutDelegate(nullptr, SupportSettings{}, nullptr);
  EXPECT_EQ(withoutDelegate.zendeskFieldTagForOSVersion(), QStringLiteral("unknown_os"));
  EXPECT_EQ(withoutDelegate.zendeskFieldTagForDeviceModelName(), QStringLiteral("unknown_device"));
}
