// The table of texts. Japanese is the default page's, byte for byte; English is written for a
// small plain control page as someone who speaks it would write one: ASCII only (the page stays
// Shift_JIS), the status words and buttons short enough for the same phone widths.
#include "html/messages.h"

namespace {

// One tag per language, indexed by the number of the Language: 0 gives "ja", 1 gives "en".
// RowsComplete looks at the rows alone and not at this array, so a third language needs its tag
// added here by hand. An entry left out would be a null pointer, and the page head writes the tag
// straight into its lang attribute.
const char* const kTags[kLanguageCount] = {"ja", "en"};

// One message with its text in every language. A lookup goes by the row's place in the table and
// never reads `id`; the field is there so that RowsComplete can prove at compile time that place
// and id agree.
struct Row {
    Message id;
    // The column is the number of the Language, so the Japanese text comes first and the English
    // second. A text left out of a row's braces becomes a null pointer and not an error in itself;
    // RowsComplete turns it into one.
    const char* text[kLanguageCount];  // by Language
};

// The array is constexpr so that the static_assert below can read it, and its size is left open so
// that the number of rows written can be compared with kMessageCount; with a size given, missing
// rows would be filled with zeros and the count would agree regardless. Long texts are adjacent
// literals that the compiler joins, so commas matter: one lost between the two languages joins
// both into the first column and leaves the second null. Blanks at a fragment's edge belong to it:
// "tunlet.ini: line ", the number 7 and " is not Shift_JIS text" read as one sentence. Numbers
// inside texts, such as 200 or 32768, are plain characters tied to no constant.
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
    {Message::kIniNotText,
     {"tunlet.ini は UTF-16 など、テキストとして読めない形で保存されています。Shift_JIS か、"
      "BOM 付きの UTF-8 で保存し直してください。それまではフォルダの一覧・移動と再生、"
      "プレイヤーの設定の変更はできません。",
      "tunlet.ini is saved in a form that cannot be read as text (UTF-16, or with NUL bytes): "
      "save it as Shift_JIS or as UTF-8 with a byte-order mark. Until then folders cannot be "
      "listed or opened, nothing can be played, and the player settings cannot be changed here."}},
    {Message::kIniBadLineLead, {"tunlet.ini の ", "tunlet.ini: line "}},
    {Message::kIniBadLineEnd,
     {" 行目は Shift_JIS（BOM 付きのファイルでは UTF-8）として読めません。",
      " is not Shift_JIS text (nor UTF-8, in a file that begins with a byte-order mark)."}},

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

    // The program's user cannot reach a desktop session: why the player is not running.
    {Message::kNoSession,
     {"このプログラムを動かしている利用者にはデスクトップのセッションがないため、プレイヤーは"
      "聞こえず、操作もできません。デスクトップの利用者として動かしてください（scripts/serve）。",
      "This program runs as a user who has no desktop session, so a player it starts is neither "
      "heard nor controlled: run it as the desktop user (scripts/serve)."}},
    {Message::kOtherUsersSession,
     {"このプログラムには別の利用者のデスクトップのセッションが渡されているため、プレイヤーは"
      "聞こえず、操作もできません。その利用者として動かしてください（scripts/serve）。",
      "This program was given another user's desktop session, which its own user cannot reach, "
      "so a player it starts is neither heard nor controlled: run it as that user "
      "(scripts/serve)."}},
    // The search. The count is written before kSearchFoundCount; the unreadable folders' number
    // after kSearchUnreadable.
    {Message::kSearch, {"検索", "Search"}},
    {Message::kSearchTitle, {"tunlet 検索", "tunlet search"}},
    {Message::kSearchPlay, {"再生", "Play"}},
    {Message::kSearchFolder, {"フォルダ", "Folder"}},
    {Message::kSearchFoundCount, {" 件見つかりました。", " found."}},
    {Message::kSearchNothing, {"見つかりませんでした。", "Nothing found."}},
    {Message::kSearchMoreResults,
     {"200 件を超えたため、最初の 200 件だけを表示しています。",
      "More than 200 were found; the first 200 are shown."}},
    {Message::kSearchDepthMet,
     {"32 階層より深いフォルダは探していません。",
      "Folders more than 32 levels deep were not searched."}},
    {Message::kSearchEntriesMet,
     {"100,000 項目を調べたところで検索を止めました。",
      "The search stopped after looking at 100,000 entries."}},
    {Message::kSearchTimeMet,
     {"2 秒たったところで検索を止めました。", "The search stopped after 2 seconds."}},
    {Message::kSearchUnreadable,
     {"読めなかったため飛ばしたフォルダの数: ", "Folders that could not be read, passed over: "}},
    {Message::kSearchUnusable,
     {"検索するフォルダが開けません。", "The folder to search cannot be opened."}},
    {Message::kSearchBack, {"フォルダ一覧へ", "Back to the folders"}},
    // What a press did not do.
    {Message::kSaidNothingSelected,
     {"ファイルもフォルダも選ばれていないため、何もしませんでした。",
      "Nothing was selected, so nothing was played or opened."}},
    {Message::kSaidNothingPlayable,
     {"このフォルダには再生できるファイルがありません。", "This folder has no file to play."}},
    {Message::kSaidNotStartedLead,
     {"mp3プレイヤーを起動できませんでした（", "The player could not be started ("}},
    {Message::kSaidNotFound, {"見つかりません", "not found"}},
    {Message::kSaidNotExecutable,
     {"実行できるファイルではありません", "not a program that can be run"}},
    {Message::kSaidNotStartedEnd, {"）。", ")."}},
    {Message::kSaidSetPlayerPath,
     {"「mp3プレイヤーのパス」にプレイヤーのフルパスを設定してください。",
      " Set the player's full path as Player path."}},
    {Message::kSaidPlayerEnded,
     {"mp3プレイヤーは起動しましたが、すぐに終了しました。オプションとファイルを確かめてください。",
      "The player started but ended at once. Check its options and the files."}},
    // The queue.
    {Message::kAdd, {"追加", "Add"}},
    {Message::kPlayNext, {"次に再生", "Play next"}},
    {Message::kAddAll, {"全曲追加", "Add all"}},
    {Message::kRemove, {"削除", "Remove"}},
    {Message::kShuffleOn, {"シャッフル: オン", "Shuffle: on"}},
    {Message::kShuffleOff, {"シャッフル: オフ", "Shuffle: off"}},
    {Message::kRepeatOn, {"リピート: オン", "Repeat: on"}},
    {Message::kRepeatOff, {"リピート: オフ", "Repeat: off"}},
    // What a press of the queue or the list did not do.
    {Message::kSaidRefusedChoice,
     {"選ばれたものの中に再生できるファイルでないものがあるため、何もしませんでした。",
      "Something chosen is not a file that can be played, so nothing was done."}},
    {Message::kSaidNotInList,
     {"その項目は再生リストにないため、何もしませんでした。",
      "That entry is not in the play list, so nothing was done."}},
    {Message::kSaidPlayerDidNotTake,
     {"mp3プレイヤーが受け付けなかったため、何もしませんでした。",
      "The player did not take it, so nothing was done."}},
};

// Every message has its row, in the order of Message, with a text in every language.
constexpr bool RowsComplete() {
    // kMessageCount is the number of kCount, the last enumerator, and so the count of the messages
    // before it. A row too few or too many ends the check here, and the loop below can then index
    // kRows up to kMessageCount without leaving the array.
    if (sizeof kRows / sizeof kRows[0] != kMessageCount)
        return false;
    // Rows are visited by place and not by a range loop, because the place itself is what each id
    // is compared with.
    for (std::size_t i = 0; i < kMessageCount; ++i) {
        // The id must equal the row's place, since MessageText uses the one as the other. If the
        // rows of kStop (4) and kCurrentFolder (5) changed places, the row at place 4 would hold
        // id 5 and the check would fail; without it the page would show the wrong words and
        // nothing would stop the build. Together with the count this also rules out duplicates: a
        // repeated id could match only one of its two places.
        if (static_cast<std::size_t>(kRows[i].id) != i)
            return false;
        // Runs over as many columns as kLanguageCount says, so once that count is raised every row
        // without a text in the new column is caught.
        for (const char* text : kRows[i].text) {
            // This upholds the promise of MessageText never to return null. Only a missing text
            // fails; an empty string would pass.
            if (!text)
                return false;
        }
    }
    return true;
}
// Checked while compiling, so a new Message without its row, or a row put in the wrong place,
// stops the build and the lookups need no check when they run. A new message therefore takes two
// edits at matching places: the enumerator in the header and the row here.
static_assert(RowsComplete(), "every Message has its row, in order, in every language");

}  // namespace

// The result points to a string literal: it stays valid for the whole run, and the caller must not
// free it.
const char* LanguageTag(Language language) {
    // An enum class does not convert to a number by itself, hence the cast. The index is not
    // checked, so a Language made from a number must be below kLanguageCount before it gets here.
    return kTags[static_cast<std::size_t>(language)];
}

// Finds the text by two array steps, without a search: kStop in English is kRows[4].text[1],
// "Stop". As with the tags, the pointer is to a literal that lasts for the whole run.
const char* MessageText(Message message, Language language) {
    // Neither index is checked. Message::kCount is a count and not a text: passed here it would
    // read one row past the end of the table. The same holds for a Language outside the
    // enumerators.
    return kRows[static_cast<std::size_t>(message)].text[static_cast<std::size_t>(language)];
}
