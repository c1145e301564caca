#pragma once

// Registers the built-in images under :/images and the counter font under :/fonts. Safe to call
// more than once, from any thread.
void initCaldraneResources();
