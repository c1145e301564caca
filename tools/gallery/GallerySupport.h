#pragma once

#include <QDir>

// support-welcome.png, support-description.png, support-gather.png, support-tickets.png,
// support-reply.png, support-result.png and support-sheet-explanation.png, -uploading.png and
// -activity.png; answers the number written, or -1 after printing why it failed.
int writeSupportGallery(const QDir& out);
