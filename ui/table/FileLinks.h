#pragma once

#include <QUrl>

// Symbolic links along a file URL resolved (this platform has no alias files): the URL of the
// file it names, the URL itself for a path that names nothing, an empty URL for a link that
// leads nowhere (dangling, or a loop) and for a URL that is no local file.
QUrl urlByResolvingSymlinksAndAliasesInPath(const QUrl& url);
