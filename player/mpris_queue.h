// The queue over MPRIS (player/transport_posix.cpp), for player/queue_posix.cpp: the player's
// TrackList where it holds one (its Tracks, not HasTrackList, which some players get wrong):
// the list with its metadata, removal and a jump, but no addition, since a player's Tracks
// need not show a track added (VLC's do not until the track changes: FillMprisQueue tells what
// was seen); and its Shuffle (not mpv's plugin's, which does nothing) and LoopStatus. Each as the
// function of player/queue.h of the same role, for the running player of `playerClass` found as the
// transport finds it, within the transport's budget. POSIX only.
#pragma once

#include <string>

#include "player/queue.h"
#include "player/transport.h"

int AskMprisQueue(const std::string& playerClass, PlayerQueue& queue, bool withList);
// AskNowPlaying (player/transport.h) and then, over the same connection, AskMprisQueue with
// the list; `queue` stays as constructed where MPRIS offers none of it. The result is
// AskNowPlaying's.
int AskNowPlayingAndMprisQueue(PlayerHandle player, const std::string& playerClass,
                               NowPlaying& playing, PlayerQueue& queue);
int RemoveMprisTrack(const std::string& playerClass, long long index);
int PlayMprisTrack(const std::string& playerClass, long long index);
int SetMprisShuffle(const std::string& playerClass, bool on);
int SetMprisLoop(const std::string& playerClass, bool on);
