// Everything a game component needs from the engine.
#pragma once

#include "engine/Assets.h"
#include "engine/DeviceClock.h"
#include "engine/Event.h"
#include "engine/Log.h"
#include "engine/Math.h"
#include "engine/PlayerPrefs.h"
#include "engine/Random.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/ServiceSettings.h"
#include "engine/StaticResets.h"
#include "engine/Task.h"
#include "engine/Time.h"
#include "engine/Tween.h"
#include "engine/UserDirs.h"
#include "engine/Widgets.h"
