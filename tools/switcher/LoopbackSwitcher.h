#pragma once

// A switcher of our own on 127.0.0.1 that speaks the switcher's network protocol.
class LoopbackSwitcher;
