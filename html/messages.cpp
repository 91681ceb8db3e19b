// The table of texts. Japanese is the default page's, byte for byte; English is written for a
// small plain control page as someone who speaks it would write one: ASCII only (the page stays
// Shift_JIS), the status words and buttons short enough for the same phone widths.
#include "html/messages.h"

namespace {

const char* const kTags[kLanguageCount] = {"ja", "en"};

struct Row {
    Message id;
    const char* text[kLanguageCount];  // by Language
};

constexpr Row kRows[] = {
    // "mp3プレイヤーは<B>起動中</B>。": the lead, the status word in bold, the end.
    {Message::kPlayerIs, {"mp3プレイヤーは", "The player is "}},
    {Message::kRunning, {"起動中", "running"}},
    {Message::kNotRunning, {"起動していません", "not running"}},
    {Message::kPlayerIsEnd, {"。", "."}},
    {Message::kStop, {"停止", "Stop"}},
    {Message::kCurrentFolder, {"現在のフォルダ", "Current folder"}},
    // The button of every text field.
    {Message::kChange, {"変更", "Change"}},
    {Message::kFileList, {"ファイル一覧", "Files"}},
    {Message::kPlayAll, {"全曲再生", "Play all"}},
    // Plays the selected files, or opens the first selected folder.
    {Message::kPlayOrOpen, {"再生・移動", "Play / Open"}},
    {Message::kPatterns, {"ワイルドカード", "File patterns"}},
    {Message::kSettings, {"設定の変更", "Settings"}},
    {Message::kPlayerPath, {"mp3プレイヤーのパス", "Player path"}},
    {Message::kPlayerClass, {"mp3プレイヤーのクラス名", "Player class"}},
    {Message::kPlayerOptions, {"mp3プレイヤーのオプション", "Player options"}},

    {Message::kPlaying, {"再生中", "Playing"}},
    {Message::kPaused, {"一時停止中", "Paused"}},
    {Message::kStopped, {"停止中", "Stopped"}},
    // Before the volume in percent.
    {Message::kVolume, {"音量 ", "Volume "}},
    {Message::kPrevious, {"前へ", "Prev"}},
    {Message::kPlayPause, {"一時停止・再生", "Play/Pause"}},
    {Message::kNext, {"次へ", "Next"}},
    {Message::kVolumeDown, {"音量－", "Vol -"}},
    {Message::kVolumeUp, {"音量＋", "Vol +"}},

    {Message::kRemoteLink, {"リモコン", "Remote"}},
    // The remote screen's title, its seek buttons, the list being played with the button of
    // each entry, and the link back to the control page.
    {Message::kRemoteTitle, {"tunlet リモコン", "tunlet remote"}},
    {Message::kBack30, {"−30秒", "-30s"}},
    {Message::kBack10, {"−10秒", "-10s"}},
    {Message::kForward10, {"+10秒", "+10s"}},
    {Message::kForward30, {"+30秒", "+30s"}},
    {Message::kPlayList, {"再生リスト", "Playlist"}},
    {Message::kPlayFromHere, {"ここから", "From here"}},
    {Message::kFolderLink, {"フォルダ", "Folders"}},

    {Message::kRootUnreadable,
     {"tunlet.ini の rootFolder の行が読めないため、フォルダの一覧・移動と再生はできません。",
      "tunlet.ini has a rootFolder line that cannot be read, so folders cannot be listed or "
      "opened, and nothing can be played."}},
    {Message::kFixedPlayerUnreadable,
     {"tunlet.ini の fixedPlayer の行が読めないため、プレイヤーの設定はここでは変更できません。",
      "tunlet.ini has a fixedPlayer line that cannot be read, so the player settings cannot be "
      "changed here."}},

    // "ご意見・ご感想は、" the contact "まで。"
    {Message::kCommentsLead, {"ご意見・ご感想は、", "Send your comments to "}},
    {Message::kCommentsEnd, {"まで。", "."}},

    // The error page's title is the program name followed by this.
    {Message::kErrorTitleEnd, {"・エラーメッセージ", " error message"}},
    {Message::kOutOfMemory, {"メモリが足りません。", "Out of memory."}},

    {Message::kRefusedSameSite,
     {"このコマンドは拒否されました。別のサイトのページから送られています"
      "（Sec-Fetch-Site: same-site）。\n",
      "This command was refused: it was sent from a page of another site"
      " (Sec-Fetch-Site: same-site).\n"}},
    {Message::kRefusedCrossSite,
     {"このコマンドは拒否されました。別のサイトのページから送られています"
      "（Sec-Fetch-Site: cross-site）。\n",
      "This command was refused: it was sent from a page of another site"
      " (Sec-Fetch-Site: cross-site).\n"}},
    {Message::kRefusedUnknownSite,
     {"このコマンドは拒否されました。Sec-Fetch-Site ヘッダが、このサイトから送られたことを"
      "示していません。\n",
      "This command was refused: its Sec-Fetch-Site header does not say that it came from "
      "this site.\n"}},
    {Message::kRefusedNullOrigin,
     {"このコマンドは拒否されました。オリジンのないページから送られています"
      "（Origin: null）。\n",
      "This command was refused: it was sent from a page that has no origin "
      "(Origin: null).\n"}},
    {Message::kRefusedUnreadableOrigin,
     {"このコマンドは拒否されました。Origin ヘッダを読み取れません。\n",
      "This command was refused: its Origin header cannot be read.\n"}},
    {Message::kRefusedNoHost,
     {"このコマンドは拒否されました。Origin ヘッダはありますが、比べる Host ヘッダが"
      "ありません。\n",
      "This command was refused: it has an Origin header but no Host header that it can be "
      "compared with.\n"}},
    {Message::kRefusedOtherOrigin,
     {"このコマンドは拒否されました。別のサイトのページから送られています"
      "（Origin が Host と一致しません）。\n",
      "This command was refused: it was sent from a page of another site (its Origin does "
      "not match the Host).\n"}},
    {Message::kRefusedFixedPlayer,
     {"プレイヤーは tunlet.ini で固定されている（fixedPlayer=1）ため、ここでは変更"
      "できません。\n",
      "The player is fixed in tunlet.ini (fixedPlayer=1) and cannot be changed here.\n"}},
    {Message::kRefusedFixedPlayerUnreadable,
     {"tunlet.ini に読めない fixedPlayer の行があるため、プレイヤーはここでは変更できません。\n",
      "The player cannot be changed here: tunlet.ini has a fixedPlayer line that cannot be "
      "read.\n"}},
    {Message::kRefusedRootUnreadable,
     {"このコマンドは拒否されました。tunlet.ini に読めない rootFolder の行があります。\n",
      "This command was refused: tunlet.ini has a rootFolder line that cannot be read.\n"}},
    {Message::kRefusedBodyTooLarge,
     {"このリクエストは拒否されました。本文が、tunlet の読み込む 32768 バイトを超えています。\n",
      "This request was refused: its body is larger than the 32768 bytes that tunlet reads.\n"}},
    {Message::kRefusedLockHeld,
     {"このコマンドは実行されませんでした。別のコマンドが設定ファイルを長く使っていました。"
      "もう一度お試しください。\n",
      "This command was not carried out: another command held the settings file too long; try "
      "again.\n"}},
    {Message::kNoPicture,
     {"再生中の曲の画像は見つかりません。\n", "No picture is known for what plays.\n"}},
    // The queue.
    {Message::kAdd, {"追加", "Add"}},
    {Message::kPlayNext, {"次に再生", "Play next"}},
    {Message::kAddAll, {"全曲追加", "Add all"}},
    {Message::kRemove, {"削除", "Remove"}},
    {Message::kShuffleOn, {"シャッフル: オン", "Shuffle: on"}},
    {Message::kShuffleOff, {"シャッフル: オフ", "Shuffle: off"}},
    {Message::kRepeatOn, {"リピート: オン", "Repeat: on"}},
    {Message::kRepeatOff, {"リピート: オフ", "Repeat: off"}},
};

// Every message has its row, in the order of Message, with a text in every language.
constexpr bool RowsComplete() {
    if (sizeof kRows / sizeof kRows[0] != kMessageCount)
        return false;
    for (std::size_t i = 0; i < kMessageCount; ++i) {
        if (static_cast<std::size_t>(kRows[i].id) != i)
            return false;
        for (const char* text : kRows[i].text) {
            if (!text)
                return false;
        }
    }
    return true;
}
static_assert(RowsComplete(), "every Message has its row, in order, in every language");

}  // namespace

const char* LanguageTag(Language language) {
    return kTags[static_cast<std::size_t>(language)];
}

const char* MessageText(Message message, Language language) {
    return kRows[static_cast<std::size_t>(message)].text[static_cast<std::size_t>(language)];
}
