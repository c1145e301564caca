// `caldrane-probe support`: the contact-support wizard driven as a user against the tests' own
// desk server. Each scenario checks the lines printed, the exit code and every request the desk
// saw, byte for byte; no run may leave the desk's credential anywhere.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpServer>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "DeskTestServer.h"
#include "TestSupport.h"

namespace {

using TestSupport::makeTempDir;
using TestSupport::ProgramRun;

// The credential as the file holds it: Base64 of the text plus one byte, which the desk client's
// decoding drops.
const QByteArray kCredentialText = "token:Qx7v-desk-credential-4471";
const QByteArray kCredentialBase64 = (kCredentialText + '#').toBase64();
const QString kAccount = QStringLiteral("desk-account@example.com");
const QString kEmail = QStringLiteral("ann+desk@example.com");
// The form the address takes in the lookup's query. The plus sign has to be encoded, because a
// bare one in a query is commonly read as a space.
const QByteArray kEmailQuery = "ann%2Bdesk%40example.com";

// The login is the address, a slash and the credential text, encoded together. The address varies
// by request: the desk account for lookups, user changes and uploads, the user's own for requests
// made in their name.
QByteArray basic(const QString& email) { return "Basic " + (email.toUtf8() + '/' + kCredentialText).toBase64(); }

// The computer's model as the wizard reads it, and the device tag the desk is given for it.
QString deviceTag() {
  // A missing, unreadable or blank file gives the same fallback tag. Otherwise a model such as
  // "Standard PC" becomes "standard_pc". The value is read from the machine running the test, so
  // the expected bodies fit any computer.
  QFile file(QStringLiteral("/sys/class/dmi/id/product_name"));
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("unknown_device");
  const QString model = QString::fromUtf8(file.readAll()).trimmed();
  if (model.isEmpty()) return QStringLiteral("unknown_device");
  return model.toLower().replace(' ', '_');
}

// Each option is a pair of the name shown and the value sent. The id goes in unquoted, so it must
// be a number in text form.
QByteArray fieldReply(const QByteArray& id, const QList<QPair<QByteArray, QByteArray>>& options) {
  QByteArray body = "{\"ticket_field\":{\"url\":\"http://desk/api/v2/ticket_fields/" + id + ".json\",\"id\":" + id +
                    ",\"title\":\"Field\",\"custom_field_options\":[";
  for (qsizetype i = 0; i < options.size(); ++i) {
    if (i > 0) body += ',';
    body += "{\"name\":\"" + options[i].first + "\",\"value\":\"" + options[i].second + "\"}";
  }
  return body + "]}}";
}

// The organization is inserted unquoted, so callers pass "null" for a JSON null or digits such as
// "42" for a number.
QByteArray userReply(const QByteArray& id, bool verified, const QByteArray& organization, const QByteArray& name) {
  return "{\"users\":[{\"id\":" + id + ",\"url\":\"http://desk/api/v2/users/" + id + ".json\",\"name\":\"" + name +
         "\",\"email\":\"ann+desk@example.com\",\"verified\":" + (verified ? "true" : "false") +
         ",\"organization_id\":" + organization + ",\"role\":\"end-user\"}],\"count\":1}";
}

// The kind only shapes the address inside the entry. Each entry carries the same application value
// in its custom field, which the listing must print back as applicationTag.
QByteArray ticketEntry(const QByteArray& kind, const QByteArray& id, const QByteArray& status, const QByteArray& subject) {
  return "{\"url\":\"http://desk/api/v2/" + kind + "/" + id + ".json\",\"id\":" + id + ",\"status\":\"" + status +
         "\",\"subject\":\"" + subject + "\",\"custom_fields\":[{\"id\":246855,\"value\":\"caldrane_video\"}]}";
}

// Also serves as the answer to an update, where only the id in it differs.
QByteArray createdReply(const QByteArray& id) {
  return "{\"request\":{\"url\":\"http://desk/api/v2/requests/" + id + ".json\",\"id\":" + id + ",\"status\":\"new\"}}";
}

// A JSON text value as the desk client writes it: quotes and backslashes escaped, control
// characters as \u00xx.
QByteArray jsonText(const QString& text, bool escapeBackslashes = true) {
  QByteArray out;
  for (const QChar c : text) {
    // With escapeBackslashes false a backslash passes through untouched. Text that already holds
    // the two characters \n then stays a JSON line feed instead of turning into an escaped
    // backslash followed by n.
    if (c == '"' || (c == '\\' && escapeBackslashes)) {
      out += '\\';
      out += char(c.unicode());
    } else if (c.unicode() < 0x20) {
      out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toLatin1();
    } else {
      out += QString(c).toUtf8();
    }
  }
  return out;
}

// What varies between the tickets expected. An empty company or endUserCompany is sent as "-",
// while a token without a value leaves the uploads member out altogether.
struct TicketValues {
  QString subject, company, endUserCompany, body;
  std::optional<QString> token;
  QString osTag, version;
};

// Builds the text by hand, not through QJsonDocument, because the order of the fields and the
// spaces after colons and commas are part of what is compared.
QByteArray ticketBody(const TicketValues& v) {
  const QList<QPair<QByteArray, QByteArray>> fields{
      {"246855", "caldrane_video"},
      {"465067", v.company.isEmpty() ? "-" : jsonText(v.company)},
      {"254783", jsonText(v.osTag)},
      {"246856", jsonText(v.version)},
      {"265394", v.endUserCompany.isEmpty() ? "-" : jsonText(v.endUserCompany)},
      {"263331", jsonText(deviceTag())},
      {"246871", "unknown_video_device"},
      {"263141", "end-user"},
      {"20566173", "unknow_saleschannel"}};
  QByteArray body = "{\"request\": {\"subject\": \"" + jsonText(v.subject) + "\", \"custom_fields\": [";
  for (qsizetype i = 0; i < fields.size(); ++i) {
    if (i > 0) body += ", ";
    body += "{\"id\": " + fields[i].first + ", \"value\": \"" + fields[i].second + "\"}";
  }
  // The post encoding's backslashes are the JSON escapes of line feeds and tabs.
  body += "], \"comment\": {\"body\": \"" + jsonText(v.body, false) + "\"";
  // The token sits inside the comment object, beside its body. The three braces that follow close
  // the comment, the request and the whole.
  if (v.token) body += ", \"uploads\": \"" + jsonText(*v.token) + "\"";
  return body + "}}}";
}

// An update has no space after the colons of "body" and "uploads", whereas a new ticket has one.
// The two builders therefore cannot share this piece without breaking the exact comparison.
QByteArray updateBody(const QString& comment, const std::optional<QString>& token) {
  QByteArray body = "{\"request\": {\"comment\": {\"body\":\"" + jsonText(comment, false) + "\"";
  if (token) body += ", \"uploads\":\"" + jsonText(*token) + "\"";
  return body + "}}}";
}

// A request the desk must see: no Authorization when `as` is empty; the body exactly, or checked.
struct Expected {
  QByteArray method;
  QByteArray target;
  QString as;
  QByteArray contentType;
  // Called for every request that is compared, so it must be set even when no body is expected;
  // empty() does that. Calling an unset std::function would throw.
  std::function<void(const QByteArray& body)> checkBody;
};

// The lambda keeps its own copy of the bytes, since it runs long after the caller's temporary is
// gone. Both sides are turned into std::string so that a failure prints readable text.
std::function<void(const QByteArray&)> exactly(const QByteArray& expected) {
  return [expected](const QByteArray& body) { EXPECT_EQ(body.toStdString(), expected.toStdString()); };
}

std::function<void(const QByteArray&)> empty() { return exactly({}); }

struct SupportRun {
  ProgramRun run;
  // Runs parallel to rawLines, one entry for each line printed. The parsed objects serve value
  // checks; the raw bytes are kept because QJsonObject does not preserve the order of keys.
  std::vector<QJsonObject> lines;
  QList<QByteArray> rawLines;

  // The first line of a step, or an empty object.
  QJsonObject first(const QString& step) const {
    // A step can be printed more than once, as "field" is, and the earliest wins. With a step that
    // was not printed, every value read from the result is undefined, so numeric checks that
    // expect 0 pass -1 as the default to tell the two apart.
    for (const QJsonObject& line : lines) {
      if (line.value("step").toString() == step) return line;
    }
    return {};
  }
  QStringList steps() const {
    QStringList names;
    for (const QJsonObject& line : lines) names.append(line.value("step").toString());
    return names;
  }
};

// The probe with a fake journal program first in PATH, so that the logs collected do not depend on
// the machine.
class ProbeSupportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tools_ = makeTempDir("support-tools");
    QFile journal(tools_ + "/journalctl");
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.write("#!/bin/sh\necho \"2026-01-01T00:00:00.000000+0000 vm kernel: a journal line\"\n");
    journal.close();
    // The script must be executable, or the search through PATH would pass over it and run the
    // system's program.
    journal.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString credentials = makeTempDir("support-credential");
    credentialFile_ = credentials + "/desk.credential";
    QFile credential(credentialFile_);
    ASSERT_TRUE(credential.open(QIODevice::WriteOnly));
    // The line feed at the end is part of the file, so the credential has to be read correctly
    // with it there.
    credential.write(kCredentialBase64 + "\n");
    credential.close();
    credential.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The support folder and its zip are made in here. The credential file has a folder of its
    // own, since expectNoSecret searches this one and would report the file itself.
    parent_ = makeTempDir("support-parent");
    // The space in the name checks that the path survives as one argument and that the copy keeps
    // its name.
    document_ = makeTempDir("support-documents") + "/Evening Show.vpls";
    QFile document(document_);
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    document.write("<playlist name=\"Evening Show\"/>\n");
    // The program's defaults file, which the folder carries.
    const QString defaults = qEnvironmentVariable("XDG_CONFIG_HOME") + "/Varnok/Caldrane Video.ini";
    QDir().mkpath(QFileInfo(defaults).absolutePath());
    QFile ini(defaults);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nshowLogWindow=true\n");
    ini.close();
    // Within the month the date pickers allow, to the minute.
    occurred_ = QDateTime::currentDateTime().addSecs(-3 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  }

  // Starts the real program with "support" in front of the arguments, waits for it to end and
  // collects what it printed. Each non-empty output line must be a JSON object on its own.
  // Failures here are EXPECTs, so a result always comes back and the caller can print it.
  SupportRun runProbe(const QStringList& arguments, int timeoutMs = 150'000) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The tests' folder goes in front, so that its journalctl, and in one test its zip, win over
    // the system's. The rest of PATH stays, because the other tools are still the real ones.
    environment.insert("PATH", tools_ + ":" + environment.value("PATH"));
    process.setProcessEnvironment(environment);
    process.start(CALDRANE_PROBE_PATH, QStringList{"support"} + arguments);
    SupportRun result;
    // If the program does not start, the wait for its end is skipped and the run counts as
    // unfinished.
    result.run.finished = process.waitForStarted() && process.waitForFinished(timeoutMs);
    if (!result.run.finished) {
      // A run that takes too long is killed and then waited for, so that no process is left behind
      // and its output so far can still be read for the failure message.
      process.kill();
      process.waitForFinished();
    }
    // A crash or a kill gives -1, which no test expects, so it cannot pass for an ordinary exit
    // code.
    result.run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.run.out = process.readAllStandardOutput();
    result.run.err = process.readAllStandardError();
    EXPECT_TRUE(result.run.finished) << result.run.err.toStdString();
    for (const QByteArray& line : result.run.out.split('\n')) {
      if (line.isEmpty()) continue;
      QJsonParseError error;
      const QJsonDocument document = QJsonDocument::fromJson(line, &error);
      EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
      // "step" must be the first key, with exactly this spacing; expectKeyOrder picks its lines by
      // the same prefix.
      EXPECT_TRUE(line.startsWith("{\"step\": \"")) << line.toStdString();
      // A line that does not parse is still added, as an empty object, which keeps lines and
      // rawLines in step.
      result.lines.push_back(document.object());
      result.rawLines.append(line);
    }
    return result;
  }

  // The arguments every desk scenario shares.
  QStringList common(const QString& desk) const {
    // The desk's address changes with each server, so it is the one value passed in; the others
    // come from SetUp. Tests append their own options after these.
    return {"--desk", desk, "--email", kEmail, "--account-email", kAccount, "--credential-file", credentialFile_,
            "--folder-parent", parent_, "--occurred", occurred_};
  }

  // Neither the credential's Base64 nor its text nor a Basic value in anything the run left.
  void expectNoSecret(const SupportRun& run) {
    const QByteArray basicValue = (kEmail.toUtf8() + '/' + kCredentialText).toBase64();
    // Four forms are searched for: the Base64 as stored in the file, the plain text, and the
    // encoded logins of the user and of the desk account. The logins need their own entries
    // because Base64 of a longer text does not contain the credential in readable form.
    const QList<QByteArray> secrets{kCredentialBase64, kCredentialText, basicValue, (kAccount.toUtf8() + '/' + kCredentialText).toBase64()};
    auto expectClean = [&](const QByteArray& bytes, const QString& where) {
      for (const QByteArray& secret : secrets) {
        EXPECT_FALSE(bytes.contains(secret)) << where.toStdString() << " holds the credential";
      }
      // The header's name alone is enough to fail, as it would show that a request had been logged
      // with its headers.
      EXPECT_FALSE(bytes.contains("Authorization")) << where.toStdString();
    };
    expectClean(run.run.out, "stdout");
    expectClean(run.run.err, "stderr");
    QStringList folders{parent_};
    // The folders where a program keeps its settings, state, cache and data. The probe was started
    // with the same environment, so anything it wrote there is found here.
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
      folders.append(qEnvironmentVariable(variable));
    }
    for (const QString& folder : folders) {
      // Hidden files and all subfolders are included, so that a leak in a dot file is not missed.
      QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
      while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        expectClean(file.readAll(), path);
        // Compressed bytes would not show the secret, so the archive is also unpacked to standard
        // output and that text is searched.
        if (path.endsWith(".zip")) {
          const ProgramRun contents = TestSupport::runProgram("unzip", {"-p", path});
          EXPECT_TRUE(contents.succeeded()) << contents.err.toStdString();
          expectClean(contents.out, path + " (its files)");
        }
      }
    }
  }

  QString tools_, credentialFile_, parent_, document_, occurred_;
};

// The checks of every desk run: the requests the desk saw, in order, after the reachability test.
void expectRequests(const DeskTestServer& server, const std::vector<Expected>& expected) {
  // Works on a copy, from which the reachability test is taken out before the rest is compared by
  // position.
  QList<DeskRecordedRequest> seen = server.requests();
  int homes = 0;
  // Goes from the end to the start, because removing an entry shifts only those after it, which
  // have already been looked at.
  for (qsizetype i = seen.size() - 1; i >= 0; --i) {
    if (seen[i].target != "/home") continue;
    ++homes;
    EXPECT_EQ(seen[i].method.toStdString(), "GET");
    EXPECT_FALSE(seen[i].hasHeader("Authorization")) << "the reachability test is sent without authorisation";
    seen.removeAt(i);
  }
  // Exactly one reachability test is allowed, so a repeated one fails as well as a missing one.
  EXPECT_EQ(homes, 1);
  // The sizes must agree before the loop below indexes both lists. On a mismatch the lambda lists
  // every method and target seen, which shows which request is extra or absent.
  ASSERT_EQ(seen.size(), qsizetype(expected.size())) << [&] {
    std::string targets;
    for (const DeskRecordedRequest& request : seen) targets += request.method.toStdString() + " " + request.target.toStdString() + "\n";
    return targets;
  }();
  for (size_t i = 0; i < expected.size(); ++i) {
    const DeskRecordedRequest& request = seen[qsizetype(i)];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.method.toStdString() + " " + e.target.toStdString());
    EXPECT_EQ(request.method.toStdString(), e.method.toStdString());
    EXPECT_EQ(request.target.toStdString(), e.target.toStdString());
    // Without an account the header must be absent altogether; an empty value would not do.
    if (e.as.isEmpty()) {
      EXPECT_FALSE(request.hasHeader("Authorization"));
    } else {
      EXPECT_EQ(request.header("Authorization").toStdString(), basic(e.as).toStdString());
    }
    EXPECT_EQ(request.header("Content-Type").toStdString(), e.contentType.toStdString());
    e.checkBody(request.body);
  }
}

// The keys of a printed line appear in this order.
void expectKeyOrder(const SupportRun& run, const QString& step, const QStringList& keys) {
  // Checks every line of the step, not just the first. A step that was not printed leaves nothing
  // to check, so its presence has to be tested separately.
  for (const QByteArray& raw : run.rawLines) {
    if (!raw.startsWith("{\"step\": \"" + step.toUtf8() + "\"")) continue;
    qsizetype at = 0;
    for (const QString& key : keys) {
      // Each search starts where the previous key was found, so a key that comes too early is not
      // found and gives -1. Nested keys count too: "ticketID" inside the "tickets" array is found
      // in the same way.
      const qsizetype next = raw.indexOf("\"" + key.toUtf8() + "\": ", at);
      EXPECT_GT(next, at) << step.toStdString() << " " << key.toStdString() << " in " << raw.toStdString();
      at = next;
    }
  }
}

// The field chain every desk scenario answers.
void routeFields(DeskTestServer& server, int chunkSize = 0) {
  // The chunk size goes into every reply of the chain. The default of 0 is used by nearly all
  // tests, while 1 makes the desk answer in one-byte pieces.
  auto reply = [chunkSize](const QByteArray& body) {
    DeskReply r;
    r.body = body;
    r.chunkSize = chunkSize;
    return r;
  };
  server.route("GET", "/home", reply("<html>desk</html>"));
  // The wanted option comes second, so a client that simply took the first would pick the other
  // application.
  server.route("GET", "/api/v2/ticket_fields/246855.json",
               reply(fieldReply("246855", {{"Other App", "other_app"}, {"Caldrane Video", "caldrane_video"}})));
  server.route("GET", "/api/v2/ticket_fields/254783.json", reply(fieldReply("254783", {{"Debian 12", "osx_12"}})));
  server.route("GET", "/api/v2/ticket_fields/263331.json",
               reply(fieldReply("263331", {{"This computer", deviceTag().toUtf8()}})));
}

// Every scenario that reaches the desk begins with these three, in this order and under the desk
// account. The callers append their own requests to the list.
std::vector<Expected> fieldRequests() {
  std::vector<Expected> requests;
  for (const char* id : {"246855", "254783", "263331"}) {
    requests.push_back({"GET", QByteArray("/api/v2/ticket_fields/") + id + ".json", kAccount, "", empty()});
  }
  return requests;
}

// Keeps the first two parts of the version the probe itself printed: "12.5.1" gives "osx_12.5".
// With fewer than two parts, as in "12" or when there is no info line, the tag is "unknown_os".
QString osTag(const SupportRun& run) {
  const QStringList pieces = run.first("info").value("macOSVersionString").toString().split('.');
  return pieces.size() < 2 ? QStringLiteral("unknown_os") : "osx_" + pieces[0] + "." + pieces[1];
}

// Taken from the run's own output, so the expected ticket follows the program's version without an
// edit here.
QString version(const SupportRun& run) { return run.first("info").value("bundleVersion").toString(); }

QString closedPortAddress() {
  // Lets the system choose a free port and gives it up again. The address is then well formed but
  // nothing listens on it, so a connection is refused at once instead of timing out.
  QTcpServer server;
  server.listen(QHostAddress::LocalHost);
  const quint16 port = server.serverPort();
  server.close();
  return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// Makes the replies for the scenarios' own routes; routeFields has a local helper of the same name
// that fixes the chunk size and leaves the status at its default.
DeskReply reply(int status, const QByteArray& body, int chunkSize = 0) {
  DeskReply r;
  r.status = status;
  r.body = body;
  r.chunkSize = chunkSize;
  return r;
}

// The zip a run made: its listing, and the bytes of one of its files.
QString zipPath(const SupportRun& run) { return run.first("zip").value("path").toString(); }

TEST_F(ProbeSupportTest, KnownUserFilesANewTicketWithTheFolderAttached) {
  // The two cases differ only in the desk's answer to the upload. The optional token then decides
  // what the upload line prints and whether the ticket has an uploads member. In both cases the
  // ticket is still filed and the exit code is 0.
  const struct {
    const char* what;
    DeskReply upload;
    std::optional<QString> token;
    const char* title;
    const char* text;  // a piece of the result text
  } cases[] = {
      {"the upload gives a token", reply(201, "{\"upload\":{\"token\":\"tok-77aB\",\"attachment\":{}}}"), "tok-77aB",
       "Thank you!", "A new support ticket (#900) has now been created."},
      {"a refused upload gives no token and tells the files did not go", reply(422, "{\"error\":\"RecordInvalid\"}"),
       std::nullopt, "You're almost done!", "the files could not be uploaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeskTestServer server;
    routeFields(server);
    server.route("GET", "/api/v2/users/search.json", reply(200, userReply("501", true, "null", "Ann Example")));
    server.route("POST", "/api/v2/uploads.json", c.upload);
    server.route("POST", "/api/v2/requests.json", reply(201, createdReply("900")));
    const SupportRun run = runProbe(common(server.baseUrl()) +
                             QStringList{"--choice", "new", "--attach-folder", "--name", "Ann Example", "--company",
                                         "Acme Playout", "--requester", "reseller", "--end-user-company", "Channel Nine",
                                         "--subject", "Playout stops", "--body", "It stops.\nEvery night.",
                                         "--document", document_});
    EXPECT_EQ(run.run.exitCode, 0) << run.run.out.toStdString() << run.run.err.toStdString();
    const QStringList steps = run.steps();
    EXPECT_EQ(steps.first(), "info");
    EXPECT_EQ(steps.last(), "end");
    for (const char* step : {"reach", "field", "model", "lookup", "logs", "folder", "zip", "upload", "ticket", "result"}) {
      EXPECT_TRUE(steps.contains(step)) << step;
    }
    // A default of -1 keeps a missing state from being read as the expected 0.
    EXPECT_EQ(run.first("lookup").value("state").toInt(-1), 0);
    EXPECT_EQ(run.first("lookup").value("user").toString(), "501");
    // The desk's JSON null is printed as the text "null", not as a JSON null.
    EXPECT_EQ(run.first("lookup").value("organization").toString(), "null");
    const QJsonValue token = run.first("upload").value("token");
    if (c.token) {
      EXPECT_EQ(token.toString(), *c.token);
    } else {
      // The key has to be there with a JSON null. A missing key gives an undefined value, for
      // which isNull() is false.
      EXPECT_TRUE(token.isNull());
    }
    EXPECT_EQ(run.first("ticket").value("created").toString(), "900");
    EXPECT_EQ(run.first("result").value("title").toString(), c.title);
    EXPECT_TRUE(run.first("result").value("text").toString().contains(c.text)) << run.first("result").value("text").toString().toStdString();
    EXPECT_EQ(run.first("end").value("page").toString(), "result");
    expectKeyOrder(run, "info", {"step", "bundleName", "bundleVersion", "macOSVersionString", "contactSupportVersion"});
    expectKeyOrder(run, "lookup", {"step", "state", "user", "organization", "name"});
    expectKeyOrder(run, "zip", {"step", "path", "exit", "bytes", "tooLarge", "ms"});
    expectKeyOrder(run, "result", {"step", "title", "text"});

    // The zip holds the wizard's three files and the document, in the folder beside it.
    const QString zip = zipPath(run);
    ASSERT_TRUE(QFileInfo(zip).isFile()) << zip.toStdString();
    EXPECT_EQ(QFileInfo(zip).absolutePath(), QFileInfo(parent_).absoluteFilePath());
    // Removes only the last suffix, so any dots inside the folder's name are kept.
    const QString folderName = QFileInfo(zip).completeBaseName();
    const ProgramRun listing = TestSupport::runProgram("unzip", {"-l", zip});
    ASSERT_TRUE(listing.succeeded());
    for (const QString& file : {QStringLiteral("Application Info.plist"), QStringLiteral("Customer Infos.plist"),
                                QStringLiteral("System Profiler.spx"), QStringLiteral("Evening Show.vpls"),
                                QStringLiteral("Caldrane Video.ini")}) {
      EXPECT_TRUE(listing.out.contains(file.toUtf8())) << file.toStdString() << " in " << listing.out.toStdString();
    }
    // Paths in the archive begin with the folder's name, so the file is asked for with that in
    // front.
    const ProgramRun customer = TestSupport::runProgram("unzip", {"-p", zip, folderName + "/Customer Infos.plist"});
    EXPECT_TRUE(customer.out.contains("<string>Acme Playout</string>")) << customer.out.toStdString();
    EXPECT_TRUE(customer.out.contains("<string>ann+desk@example.com</string>"));
    QByteArray zipBytes;
    {
      QFile file(zip);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      // Read after the run, to be compared with the body of the upload: the desk must have
      // received the very archive left on disk.
      zipBytes = file.readAll();
    }

    // The argument held a real line feed, and the desk must get it as a backslash and an n. The
    // doubled backslash here writes those two characters, and ticketBody leaves them as they are.
    // A reseller's company and the end user's are sent in separate fields.
    const TicketValues ticket{"Playout stops", "Acme Playout", "Channel Nine", "It stops.\\nEvery night.", c.token,
                              osTag(run), version(run)};
    std::vector<Expected> expected = fieldRequests();
    expected.push_back({"GET", "/api/v2/users/search.json?query=" + kEmailQuery, kAccount, "", empty()});
    // The upload is made under the desk account and the ticket under the user's address. The file
    // name depends on the run, so it is taken from the zip and percent-encoded as the query needs.
    expected.push_back({"POST", "/api/v2/uploads.json?filename=" + QUrl::toPercentEncoding(QFileInfo(zip).fileName()),
                        kAccount, "application/binary", exactly(zipBytes)});
    expected.push_back({"POST", "/api/v2/requests.json", kEmail, "application/json", exactly(ticketBody(ticket))});
    expectRequests(server, expected);
    expectNoSecret(run);
  }
}

TEST_F(ProbeSupportTest, DeskScenariosWithoutAFolder) {
  // One row is one complete conversation. routes adds the answers beyond the field chain,
  // arguments drives the wizard, and the rest is what must come out of it. Each row gets a server
  // of its own, so no recorded request carries over to the next.
  const struct {
    const char* what;
    std::function<void(DeskTestServer&)> routes;
    QStringList arguments;
    int exitCode;
    QStringList steps;  // in this order among the lines
    const char* endPage;
    const char* title;  // null: no result
    const char* text;   // a piece of the result text
    // A function and not a list, because the operating system tag and the version in the ticket
    // are known only once the probe has printed them.
    std::function<std::vector<Expected>(const SupportRun&)> requests;
    const char* alert = nullptr;  // the message of the first alert, when one is shown
  } cases[] = {
      {"a new user: the desk account, then the ticket, then the new-account text",
       [](DeskTestServer& server) {
         // An empty list of users is a successful lookup that found nobody, which is what leads to
         // the new account.
         server.route("GET", "/api/v2/users/search.json", reply(200, "{\"users\":[],\"count\":0}"));
         server.route("POST", "/api/v2/users.json",
                      reply(201, "{\"user\":{\"id\":601,\"url\":\"http://desk/api/v2/users/601.json\",\"name\":\"Bo "
                                 "Lind\",\"verified\":true,\"organization_id\":null}}"));
         server.route("POST", "/api/v2/requests.json", reply(201, createdReply("901")));
       },
       {"--choice", "new", "--name", "Bo Lind", "--company", "Lind Media", "--requester", "end-user", "--subject",
        "No sound", "--body", "Silence on output 2"},
       0, {"lookup", "create-user", "ticket", "result", "end"}, "result", "Thank you!", "/access/help",
       [](const SupportRun& run) {
         std::vector<Expected> expected = fieldRequests();
         expected.push_back({"GET", "/api/v2/users/search.json?query=" + kEmailQuery, kAccount, "", empty()});
         // The account is created as already verified, so no separate verifying request follows.
         expected.push_back({"POST", "/api/v2/users.json", kAccount, "application/json",
                             exactly("{\"user\": {\"name\": \"Bo Lind\", \"email\": \"ann+desk@example.com\", "
                                     "\"verified\": true}}")});
         // An end user's company is sent as the end user's, not as the requester's.
         expected.push_back({"POST", "/api/v2/requests.json", kEmail, "application/json",
                             exactly(ticketBody({"No sound", "", "Lind Media", "Silence on output 2", std::nullopt,
                                                 osTag(run), version(run)}))});
         return expected;
       }},
      {"an unverified user updates: verified, the listing chain of an organisation, then the update",
       [](DeskTestServer& server) {
         // Two things in this reply steer the run: "verified" false calls for the PUT that
         // follows, and organization 42 adds the organisation's tickets to the listing chain.
         server.route("GET", "/api/v2/users/search.json", reply(200, userReply("501", false, "42", "Ann Example")));
         server.route("PUT", "/api/v2/users/501.json", reply(200, userReply("501", true, "42", "Ann Example")));
         // The three listings overlap on purpose: 77 and 78 each come twice, and solved and closed
         // tickets are mixed in. The update must still find 78 with its own subject.
         server.route("GET", "/api/v2/requests.json",
                      reply(200, "{\"requests\":[" + ticketEntry("requests", "77", "open", "Playout stops") + "," +
                                     ticketEntry("requests", "78", "pending", "Logo missing") + "," +
                                     ticketEntry("requests", "79", "solved", "Old one") + "]}"));
         server.route("GET", "/api/v2/organizations/42/tickets.json",
                      reply(200, "{\"tickets\":[" + ticketEntry("tickets", "78", "pending", "Logo missing") + "," +
                                     ticketEntry("tickets", "80", "closed", "Closed one") + "]}"));
         server.route("GET", "/api/v2/users/501/tickets/ccd.json",
                      reply(200, "{\"tickets\":[" + ticketEntry("tickets", "77", "open", "Playout stops") + "," +
                                     ticketEntry("tickets", "81", "new", "Copied one") + "]}"));
         // Only ticket 78 has a route, so choosing the first one listed, 77, in spite of --ticket
         // would not get this answer.
         server.route("PUT", "/api/v2/requests/78.json", reply(200, createdReply("78")));
       },
       {"--choice", "update", "--ticket", "78", "--body", "Still \"missing\" after restart"}, 0,
       {"lookup", "listing", "update", "result", "end"}, "result", "Thank you!",
       "Your ticket (#78 - Logo missing) has been updated.",
       [](const SupportRun&) {
         std::vector<Expected> expected = fieldRequests();
         expected.push_back({"GET", "/api/v2/users/search.json?query=" + kEmailQuery, kAccount, "", empty()});
         expected.push_back({"PUT", "/api/v2/users/501.json", kAccount, "application/json",
                             exactly("{\"user\": {\"verified\": true}}")});
         // The user's own requests are asked for in the user's name; the organisation's tickets
         // and the copied ones need the desk account.
         expected.push_back({"GET", "/api/v2/requests.json", kEmail, "", empty()});
         expected.push_back({"GET", "/api/v2/organizations/42/tickets.json", kAccount, "", empty()});
         expected.push_back({"GET", "/api/v2/users/501/tickets/ccd.json", kAccount, "", empty()});
         // The reply's double quotes become apostrophes.
         expected.push_back({"PUT", "/api/v2/requests/78.json", kEmail, "application/json",
                             exactly(updateBody("Still 'missing' after restart", std::nullopt))});
         return expected;
       }},
      {"control characters, quotes and backslashes reach the desk as valid JSON",
       [](DeskTestServer& server) {
         server.route("GET", "/api/v2/users/search.json", reply(200, "{\"users\":[],\"count\":0}"));
         // The reply holds only the id and the address, so the ticket must go through without a
         // name or an organisation in it.
         server.route("POST", "/api/v2/users.json",
                      reply(201, "{\"user\":{\"id\":602,\"url\":\"http://desk/api/v2/users/602.json\"}}"));
         server.route("POST", "/api/v2/requests.json", reply(201, createdReply("902")));
       },
       {"--choice", "new", "--name", "Ann \"the\" Ex\\ample\r", "--company", "Acme\x01Playout", "--requester",
        "reseller", "--end-user-company", "Nine\rTen", "--subject", "Stops\r\x01 \"now\" C:\\media", "--body",
        "Line one\r\nLine \"two\"\x01 back\\slash"},
       0, {"lookup", "create-user", "ticket", "result", "end"}, "result", "Thank you!", "/tickets/902",
       [](const SupportRun&) {
         // Every body parses, holds no raw control character and keeps the CR and U+0001 escaped.
         auto valid = [](const char* member) {
           // Makes a check for one top-level member. It is used inside the two body checks below,
           // which then look at the values that member holds. The ASSERT ends only this lambda, so
           // the checks after it still run.
           return [member](const QByteArray& body) {
             QJsonParseError error;
             const QJsonDocument document = QJsonDocument::fromJson(body, &error);
             ASSERT_EQ(error.error, QJsonParseError::NoError) << body.toStdString();
             EXPECT_TRUE(body.contains("\\u000d")) << body.toStdString();
             // The cast matters: where char is signed, the bytes of UTF-8 text above 0x7f would
             // compare as negative and be taken for control characters.
             EXPECT_TRUE(std::all_of(body.begin(), body.end(), [](char c) { return uchar(c) >= 0x20; }))
                 << body.toStdString();
             EXPECT_TRUE(document.object().contains(QLatin1String(member))) << body.toStdString();
           };
         };
         std::vector<Expected> expected = fieldRequests();
         expected.push_back({"GET", "/api/v2/users/search.json?query=" + kEmailQuery, kAccount, "", empty()});
         expected.push_back({"POST", "/api/v2/users.json", kAccount, "application/json", [valid](const QByteArray& body) {
                               valid("user")(body);
                               const QJsonObject user = QJsonDocument::fromJson(body).object().value("user").toObject();
                               // In a name the double quotes become apostrophes and the backslash
                               // is dropped, so Ex\ample arrives as Example. The carriage return
                               // at the end is kept and not trimmed.
                               EXPECT_EQ(user.value("name").toString(), QStringLiteral("Ann 'the' Example\r"));
                             }});
         expected.push_back({"POST", "/api/v2/requests.json", kEmail, "application/json", [valid](const QByteArray& body) {
                               valid("request")(body);
                               EXPECT_TRUE(body.contains("\\u0001")) << body.toStdString();
                               const QJsonObject request = QJsonDocument::fromJson(body).object().value("request").toObject();
                               // The subject follows the same rule as the name: C:\media arrives
                               // as C:media.
                               EXPECT_EQ(request.value("subject").toString(), QStringLiteral("Stops\r\x01 'now' C:media"));
                               // The message body is treated differently from the subject: its
                               // backslash becomes a vertical bar, so back\slash arrives as
                               // back|slash. The CR and LF both survive.
                               EXPECT_EQ(request.value("comment").toObject().value("body").toString(),
                                         QStringLiteral("Line one\r\nLine 'two'\x01 back|slash"));
                             }});
         return expected;
       }},
      {"a refused lookup: the alert and the gather-only fallback",
       [](DeskTestServer& server) {
         // Only the lookup is refused. The run must stop there, back on the choice page, and the
         // expected requests below show that no account or ticket was attempted after it.
         server.route("GET", "/api/v2/users/search.json", reply(403, "{\"error\":\"Forbidden\"}"));
       },
       {"--choice", "new", "--name", "Ann Example", "--subject", "x", "--body", "y"}, 1, {"alert", "fallback", "end"},
       "choice", nullptr, nullptr,
       [](const SupportRun&) {
         std::vector<Expected> expected = fieldRequests();
         expected.push_back({"GET", "/api/v2/users/search.json?query=" + kEmailQuery, kAccount, "", empty()});
         return expected;
       },
       "Connection failed !"},
      {"a server error on the ticket: the error page with the status",
       [](DeskTestServer& server) {
         server.route("GET", "/api/v2/users/search.json", reply(200, userReply("501", true, "null", "Ann Example")));
         // The wizard still gets to its result page, but the exit code is 1, so a script can tell
         // the failure without reading the text.
         server.route("POST", "/api/v2/requests.json", reply(500, "{\"error\":\"boom\"}"));
       },
       {"--choice", "new", "--name", "Ann Example", "--company", "Acme", "--requester", "third-party",
        "--end-user-company", "Nine", "--subject", "Down", "--body", "All down"},
       1, {"lookup", "ticket", "result", "end"}, "result", "Error!", "Error Code:500 Internal Server Error",
       [](const SupportRun& run) {
         std::vector<Expected> expected = fieldRequests();
         expected.push_back({"GET", "/api/v2/users/search.json?query=" + kEmailQuery, kAccount, "", empty()});
         // For a third party both companies are sent, each in its own field, as for a reseller. An
         // end user's run leaves the first one as "-".
         expected.push_back({"POST", "/api/v2/requests.json", kEmail, "application/json",
                             exactly(ticketBody({"Down", "Acme", "Nine", "All down", std::nullopt, osTag(run),
                                                 version(run)}))});
         return expected;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeskTestServer server;
    routeFields(server);
    c.routes(server);
    const SupportRun run = runProbe(common(server.baseUrl()) + c.arguments);
    EXPECT_EQ(run.run.exitCode, c.exitCode) << run.run.out.toStdString() << run.run.err.toStdString();
    const QStringList steps = run.steps();
    qsizetype at = 0;
    for (const QString& step : c.steps) {
      // Other steps may come in between, as only the relative order counts. If the steps are info,
      // lookup, ticket, result, then "ticket" is searched from the place of "lookup" and found at
      // 2.
      const qsizetype found = steps.indexOf(step, at);
      EXPECT_GE(found, at) << step.toStdString() << " after line " << at << " in " << run.run.out.toStdString();
      // After a miss the search position stays, so the remaining steps are still checked from the
      // last one found.
      if (found >= 0) at = found;
    }
    EXPECT_FALSE(steps.contains("folder")) << "no folder without the attach box";
    EXPECT_EQ(run.first("end").value("page").toString(), c.endPage);
    if (c.title) {
      EXPECT_EQ(run.first("result").value("title").toString(), c.title);
      EXPECT_TRUE(run.first("result").value("text").toString().contains(c.text))
          << run.first("result").value("text").toString().toStdString();
    } else {
      // first() gives an empty object when the step is absent, so this says that no result page
      // was shown.
      EXPECT_TRUE(run.first("result").isEmpty());
    }
    if (c.alert) {
      EXPECT_EQ(run.first("alert").value("message").toString(), c.alert);
      // The alert must name the desk address in use. The expected text is built from this server's
      // own address, with a slash at the end.
      EXPECT_TRUE(run.first("alert").value("informative").toString().contains(server.baseUrl() + "/"));
    }
    expectRequests(server, c.requests(run));
    expectNoSecret(run);
  }
}

TEST_F(ProbeSupportTest, TheListingChainIsReadFromOneBytePieces) {
  DeskTestServer server;
  // Every reply in this test is sent one byte at a time. Characters such as ë take two bytes in
  // UTF-8 and are thus split between reads, so decoding each piece by itself would damage the
  // names checked below.
  routeFields(server, 1);
  // With no organisation the listing chain is just the user's own requests; the expected list has
  // neither the organisation's tickets nor the copied ones.
  server.route("GET", "/api/v2/users/search.json", reply(200, userReply("501", false, "null", "Zoë Ünal"), 1));
  server.route("PUT", "/api/v2/users/501.json", reply(200, userReply("501", true, "null", "Zoë Ünal"), 1));
  server.route("GET", "/api/v2/requests.json",
               reply(200, "{\"requests\":[" + ticketEntry("requests", "77", "open", "Überblendung fehlt") + "]}", 1));
  server.route("PUT", "/api/v2/requests/77.json", reply(200, createdReply("77"), 1));
  // No ticket is named, so the only one listed is updated.
  const SupportRun run = runProbe(common(server.baseUrl()) + QStringList{"--choice", "update", "--body", "Noch da"});
  EXPECT_EQ(run.run.exitCode, 0) << run.run.out.toStdString() << run.run.err.toStdString();
  EXPECT_EQ(run.first("lookup").value("name").toString(), QStringLiteral("Zoë Ünal"));
  const QJsonArray options = run.first("field").value("options").toArray();
  // ASSERT, because the next line indexes the array. The same holds for the tickets below.
  ASSERT_EQ(options.size(), 2);
  EXPECT_EQ(options[1].toObject().value("value").toString(), "caldrane_video");
  const QJsonArray tickets = run.first("listing").value("tickets").toArray();
  ASSERT_EQ(tickets.size(), 1);
  EXPECT_EQ(tickets[0].toObject().value("ticketID").toString(), "77");
  EXPECT_EQ(tickets[0].toObject().value("subject").toString(), QStringLiteral("Überblendung fehlt"));
  EXPECT_EQ(tickets[0].toObject().value("applicationTag").toString(), "caldrane_video");
  EXPECT_TRUE(run.first("result").value("text").toString().contains(QStringLiteral("#77 - Überblendung fehlt")));
  expectKeyOrder(run, "listing", {"step", "tickets", "ticketID", "subject", "applicationTag"});
  std::vector<Expected> expected = fieldRequests();
  expected.push_back({"GET", "/api/v2/users/search.json?query=" + kEmailQuery, kAccount, "", empty()});
  expected.push_back({"PUT", "/api/v2/users/501.json", kAccount, "application/json", exactly("{\"user\": {\"verified\": true}}")});
  expected.push_back({"GET", "/api/v2/requests.json", kEmail, "", empty()});
  expected.push_back({"PUT", "/api/v2/requests/77.json", kEmail, "application/json", exactly(updateBody("Noch da", std::nullopt))});
  expectRequests(server, expected);
  expectNoSecret(run);
}

TEST_F(ProbeSupportTest, AnUpdateCarriesTheFolder) {
  DeskTestServer server;
  routeFields(server);
  server.route("GET", "/api/v2/users/search.json", reply(200, userReply("501", true, "null", "Ann Example")));
  // Two open tickets are offered, so that taking the first, 77, is a real choice; only that one
  // has an update route.
  server.route("GET", "/api/v2/requests.json",
               reply(200, "{\"requests\":[" + ticketEntry("requests", "77", "open", "Playout stops") + "," +
                              ticketEntry("requests", "78", "open", "Logo missing") + "]}"));
  server.route("POST", "/api/v2/uploads.json", reply(201, "{\"upload\":{\"token\":\"tok-up-1\"}}"));
  server.route("PUT", "/api/v2/requests/77.json", reply(200, createdReply("77")));
  // No --ticket: the first ticket listed.
  const SupportRun run = runProbe(common(server.baseUrl()) +
                                  QStringList{"--choice", "update", "--attach-folder", "--body", "Logs attached\tnow"});
  EXPECT_EQ(run.run.exitCode, 0) << run.run.out.toStdString() << run.run.err.toStdString();
  EXPECT_EQ(run.first("upload").value("token").toString(), "tok-up-1");
  EXPECT_EQ(run.first("update").value("updated").toString(), "77");
  EXPECT_EQ(run.first("result").value("title").toString(), "Thank you!");
  // The path is taken from the run's output, since the probe chooses the name of the archive.
  const QString zip = zipPath(run);
  QByteArray zipBytes;
  {
    QFile file(zip);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << zip.toStdString();
    zipBytes = file.readAll();
  }
  std::vector<Expected> expected = fieldRequests();
  expected.push_back({"GET", "/api/v2/users/search.json?query=" + kEmailQuery, kAccount, "", empty()});
  expected.push_back({"GET", "/api/v2/requests.json", kEmail, "", empty()});
  expected.push_back({"POST", "/api/v2/uploads.json?filename=" + QUrl::toPercentEncoding(QFileInfo(zip).fileName()),
                      kAccount, "application/binary", exactly(zipBytes)});
  // The tab in the argument is sent as a backslash and a t, and the token from the upload's reply
  // goes into the comment. The upload has to come first, as its token is part of this body.
  expected.push_back({"PUT", "/api/v2/requests/77.json", kEmail, "application/json",
                      exactly(updateBody("Logs attached\\tnow", QStringLiteral("tok-up-1")))});
  expectRequests(server, expected);
  expectNoSecret(run);
}

// A zip that fails ends the step with its alert: nothing is uploaded or filed.
TEST_F(ProbeSupportTest, AFailedZipStopsBeforeTheDesk) {
  // This stands before the system's zip in PATH, so the probe runs it and gets status 12 without
  // an archive being made. tools_ is made again for each test, so the others are not affected.
  QFile zip(tools_ + "/zip");
  ASSERT_TRUE(zip.open(QIODevice::WriteOnly));
  zip.write("#!/bin/sh\nexit 12\n");
  zip.close();
  zip.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  DeskTestServer server;
  routeFields(server);
  server.route("GET", "/api/v2/users/search.json", reply(200, userReply("501", true, "null", "Ann Example")));
  const SupportRun run = runProbe(common(server.baseUrl()) +
                                  QStringList{"--choice", "new", "--attach-folder", "--name", "Ann Example", "--company",
                                              "Acme", "--requester", "end-user", "--subject", "S", "--body", "B"});
  EXPECT_EQ(run.run.exitCode, 1) << run.run.out.toStdString() << run.run.err.toStdString();
  EXPECT_EQ(run.first("zip").value("exit").toInt(), 12);
  EXPECT_EQ(run.first("alert").value("message").toString(), "Error");
  // The number in the message is the exit status of the script above; changing one means changing
  // the other.
  EXPECT_EQ(run.first("alert").value("informative").toString(),
            "The support files could not be compressed (zip exit status 12).");
  EXPECT_FALSE(run.steps().contains("upload"));
  EXPECT_FALSE(run.steps().contains("ticket"));
  // The wizard stays on the description page and does not go on to a result.
  EXPECT_EQ(run.first("end").value("page").toString(), "description");
  // The list ends with the lookup: comparing it with what the desk saw proves that nothing was
  // sent after the failure, beyond what the printed steps say.
  std::vector<Expected> expected = fieldRequests();
  expected.push_back({"GET", "/api/v2/users/search.json?query=" + kEmailQuery, kAccount, "", empty()});
  expectRequests(server, expected);
}

TEST_F(ProbeSupportTest, WithoutADeskOnlyGatheringEnds) {
  // The same unreachable desk gives two outcomes. Gathering needs no desk and ends well with a
  // result page, while a new ticket cannot be filed, so that run ends on the choice page with exit
  // code 1.
  const struct {
    const char* choice;
    int exitCode;
    const char* endPage;
  } cases[] = {
      {"gather", 0, "result"},
      {"new", 1, "choice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    const SupportRun run = runProbe(common(closedPortAddress()) + QStringList{"--choice", c.choice, "--document", document_});
    EXPECT_EQ(run.run.exitCode, c.exitCode) << run.run.out.toStdString() << run.run.err.toStdString();
    EXPECT_EQ(run.first("fallback").value("information").toString(),
              "We could not connect to the Varnok Support Desk.");
    // Only the presence of an error is checked, because its wording comes from the network layer
    // and may vary.
    EXPECT_FALSE(run.first("reach").value("error").toString().isEmpty());
    EXPECT_EQ(run.first("end").value("page").toString(), c.endPage);
    if (QString(c.choice) == "gather") {
      EXPECT_EQ(run.first("result").value("title").toString(), "You're almost done!");
      const QString zip = zipPath(run);
      EXPECT_TRUE(QFileInfo(zip).isFile()) << zip.toStdString();
      EXPECT_EQ(run.first("zip").value("exit").toInt(-1), 0);
      // Cutting the four characters of ".zip" leaves the path of the folder, which the text must
      // name for the user to find it.
      EXPECT_TRUE(run.first("result").value("text").toString().contains(zip.chopped(4)));
      const ProgramRun listing = TestSupport::runProgram("unzip", {"-l", zip});
      EXPECT_TRUE(listing.out.contains("Evening Show.vpls")) << listing.out.toStdString();
    } else {
      // The choice that fails must not leave a gathered folder as a side effect.
      EXPECT_FALSE(run.steps().contains("folder"));
    }
    expectNoSecret(run);
  }
}

// Basic authorisation over plain http goes only to the loopback address: nothing is sent to
// another, and the wizard falls back at once.
TEST_F(ProbeSupportTest, AnHttpDeskElsewhereIsRefusedWithoutSending) {
  // The address is from a range reserved for documentation, so no real desk could answer. The
  // shorter limit of one minute fits a run that is expected to end without waiting for the
  // network.
  const SupportRun run = runProbe(common("http://192.0.2.1:9") + QStringList{"--choice", "new"}, 60'000);
  EXPECT_EQ(run.run.exitCode, 1) << run.run.out.toStdString() << run.run.err.toStdString();
  EXPECT_EQ(run.first("fallback").value("information").toString(), "We could not connect to the Varnok Support Desk.");
  EXPECT_TRUE(run.first("alert").value("message").toString() == "Error");
  // The reachability test is not tried either: no connection was attempted.
  EXPECT_EQ(run.first("reach").value("error").toString(), "no usable support desk address");
  EXPECT_FALSE(run.steps().contains("lookup"));
  EXPECT_EQ(run.first("end").value("page").toString(), "choice");
  expectNoSecret(run);
}

TEST_F(ProbeSupportTest, RefusesBadArguments) {
  // Each row breaks one rule and gives the exact message, line feed included. The first two leave
  // out a required option; the others supply both addresses, or end right after --email, so that
  // the intended complaint is the one reported.
  const struct {
    QStringList arguments;
    const char* err;
  } cases[] = {
      {{"--email", "a@b.c"}, "support: give the desk's address with --desk URL\n"},
      {{"--desk", "http://127.0.0.1:1"}, "support: give the user's address with --email E\n"},
      {{"--desk", "http://127.0.0.1:1", "--email", "a@b.c", "--choice", "later"}, "support: unknown choice 'later'\n"},
      {{"--desk", "http://127.0.0.1:1", "--email", "a@b.c", "--occurred", "2026-13-01 10:00"},
       "support: bad date '2026-13-01 10:00' (yyyy-MM-dd HH:mm)\n"},
      {{"--desk", "http://127.0.0.1:1", "--email", "a@b.c", "--occurred", "yesterday"},
       "support: bad date 'yesterday' (yyyy-MM-dd HH:mm)\n"},
      {{"--desk", "http://127.0.0.1:1", "--email", "a@b.c", "--requester", "boss"},
       "support: unknown requester type 'boss'\n"},
      {{"--desk", "http://127.0.0.1:1", "--email", "a@b.c", "--verbose"}, "support: unknown option '--verbose'\n"},
      {{"--desk", "http://127.0.0.1:1", "--email"}, "support: --email needs a value\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    // These runs do without common(), so that nothing but the listed arguments can affect the
    // message. Half a minute is ample, as no wizard is started.
    const SupportRun run = runProbe(c.arguments, 30'000);
    // Exit code 2 is for bad arguments, apart from 1, which the other tests expect when the wizard
    // ran but could not finish its task.
    EXPECT_EQ(run.run.exitCode, 2);
    EXPECT_EQ(run.run.err.toStdString(), c.err);
    // Not even the info line may appear: the arguments are checked before the first step is
    // printed.
    EXPECT_TRUE(run.run.out.isEmpty());
  }
}

}  // namespace
