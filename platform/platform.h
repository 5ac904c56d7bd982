// The PC text screen, its window kit, keyboard, emulated mouse driver and tick clock:
// the one include every other part of Sealix draws and reads through.
#pragma once

#include "platform/clock.h"
#include "platform/guard.h"
#include "platform/keys.h"
#include "platform/life.h"
#include "platform/mouse.h"
#include "platform/screen.h"
#include "platform/window.h"
