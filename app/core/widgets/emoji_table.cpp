/*
 * Holds the emoji and their search words as one constant table and finds rows in it by keyword.
 * emojiTable() builds the nested list on its first call and hands out the same object from then
 * on; searchEmoji() walks that object from front to back, so the order of the literals below
 * decides both the order of the categories and the order of the matches. Only keywords are
 * compared, so typing a category's name finds nothing by that name alone. The table is constant
 * once built, and a search keeps its working state in locals.
 */
#include "core/widgets/emoji_table.h"

#include <QSet>

namespace zuno {

using namespace Qt::Literals::StringLiterals;

// The function-local static is initialised once, on the first call, and C++ makes that
// initialisation thread-safe. A row needs U+FE0F when its code point lies outside
// kEmojiPresentation in emoji_text.cpp: U+2764 falls between the ranges ending at 0x2757 and
// starting at 0x2795, so without the selector emojiRuns() would treat the heart as ordinary text.
// U+270B is inside a range and does without. The selector is part of the emoji string, so the same
// symbol with and without it compares as two different emoji.
const QList<EmojiCategory> &emojiTable()
{
    // Eight emoji carry the variation selector U+FE0F (written as escapes so it
    // shows); every other one is a single code point.
    static const QList<EmojiCategory> table = {
        {u"常用"_s,
         {
             {u"👍"_s, u"thumb up 赞 好的"_s},
             {u"👎"_s, u"thumb down 踩"_s},
             {u"\u2764\uFE0F"_s, u"heart 红心 爱 love"_s}, // ❤ with U+FE0F
             {u"🔥"_s, u"fire 火 热门 fire"_s},
             {u"😂"_s, u"joy 笑哭 lol haha"_s},
             {u"😮"_s, u"surprised 惊讶 哇 wow"_s},
             {u"😢"_s, u"cry 哭 crying sad"_s},
             {u"🤣"_s, u"rofl 笑死 laughing"_s},
             {u"👏"_s, u"clap 鼓掌 掌声 clap"_s},
             {u"🎉"_s, u"tada 庆祝 派对 party celebrate"_s},
             {u"🙏"_s, u"pray 感谢 拜谢 thanks please"_s},
             {u"😍"_s, u"heart eyes 花痴 爱了 love"_s},
             {u"🤔"_s, u"thinking 思考 想想 hmm"_s},
             {u"😭"_s, u"sob 大哭 sob bawling"_s},
             {u"😅"_s, u"sweat smile 尴尬 汗 phew"_s},
             {u"💯"_s, u"hundred 一百分满分 100 perfect"_s},
             {u"✅"_s, u"check 完成 对 correct done ok"_s},
             {u"❌"_s, u"x 错 否定 wrong no cross"_s},
             {u"⭐"_s, u"star 星 收藏 star"_s},
             {u"👀"_s, u"eyes 看 瞧 look watch"_s},
         }},
        {u"笑脸"_s,
         {
             {u"😀"_s, u"grin 开心 grin"_s},
             {u"😃"_s, u"smiley 开心 smiley"_s},
             {u"😄"_s, u"smile 微笑 smile"_s},
             {u"😁"_s, u"beam 嘿嘿 beam grin"_s},
             {u"😆"_s, u"laughing 大笑 laughing lol"_s},
             {u"🙂"_s, u"slight smile 微笑 slightly"_s},
             {u"😉"_s, u"wink 眨眼 wink"_s},
             {u"😊"_s, u"blush 害羞 温柔 blush"_s},
             {u"🙃"_s, u"upside down 倒脸 upside"_s},
             {u"😋"_s, u"yum 好吃 yum delicious"_s},
             {u"😛"_s, u"tongue 吐舌 tongue"_s},
             {u"😜"_s, u"wink tongue 调皮 zany"_s},
             {u"🤪"_s, u"zany 疯狂 crazy zany"_s},
             {u"😝"_s, u"squint tongue 得意 squint"_s},
             {u"🤑"_s, u"money face 财迷 money"_s},
             {u"🤗"_s, u"hug 拥抱 抱抱 hug"_s},
             {u"🤭"_s, u"hand over mouth 捂嘴 giggle"_s},
             {u"🤫"_s, u"shush 嘘 shush quiet"_s},
             {u"🤥"_s, u"lying 撒谎 lying pinocchio"_s},
             {u"😶"_s, u"neutral 无语 neutral blank"_s},
             {u"😐"_s, u"neutral face 面无表情 neutral"_s},
             {u"😑"_s, u"expressionless 无奈 expressionless"_s},
             {u"😒"_s, u"unamused 无聊 不屑 unamused meh"_s},
             {u"🙄"_s, u"roll eyes 翻白眼 roll eyes"_s},
             {u"😏"_s, u"smirk 得意 smirk"_s},
             {u"😴"_s, u"sleeping 睡觉 sleeping zzz"_s},
             {u"🤤"_s, u"drooling 流口水 drool"_s},
             {u"😪"_s, u"sleepy 困 sleepy"_s},
             {u"😵"_s, u"dizzy 晕 dizzy"_s},
             {u"🤯"_s, u"exploding head 爆炸 exploding mind blown"_s},
             {u"🥳"_s, u"party 庆祝 派对 party"_s},
             {u"😎"_s, u"cool 酷 sunglasses cool"_s},
             {u"🤓"_s, u"nerd 学霸 nerd glasses"_s},
             {u"🥺"_s, u"pleading 求求 撒 pleading puppy"_s},
             {u"😤"_s, u"triumph 哼 傲娇 triumph huff"_s},
             {u"😡"_s, u"rage 生气 愤怒 rage angry"_s},
             {u"🤬"_s, u"cursing 骂人 cursing"_s},
             {u"😱"_s, u"fear 恐惧 吓到 scream fear"_s},
             {u"😨"_s, u"fearful 害怕 fearful"_s},
             {u"🥶"_s, u"cold 冷 冻 cold freezing"_s},
             {u"🥵"_s, u"hot 热 累 hot heat"_s},
             {u"😷"_s, u"mask 口罩 mask sick"_s},
             {u"🤒"_s, u"thermometer 发烧 sick"_s},
             {u"🤕"_s, u"bandage 受伤 hurt bandage"_s},
             {u"🤢"_s, u"nauseated 恶心 nausea sick"_s},
             {u"🤮"_s, u"vomit 吐 vomit"_s},
             {u"🥱"_s, u"yawn 打哈欠 yawn tired"_s},
             {u"😈"_s, u"devil 恶魔 坏笑 devil imp"_s},
             {u"👻"_s, u"ghost 鬼 幽灵 ghost boo"_s},
             {u"💀"_s, u"skull 骷髅 skull dead"_s},
         }},
        {u"手势"_s,
         {
             {u"👋"_s, u"wave 挥手 你好 bye wave hello"_s},
             {u"🤚"_s, u"raised back of hand 手 raised"_s},
             {u"✋"_s, u"hand 举手 停 stop hand high five"_s},
             {u"🖖"_s, u"vulcan 瓦肯礼 vulcan spock"_s},
             {u"👌"_s, u"ok 好的 ok perfect"_s},
             {u"🤌"_s, u"pinched fingers 捏 italian"_s},
             {u"\u270C\uFE0F"_s, u"victory 胜利 耶 victory peace"_s}, // ✌ with U+FE0F
             {u"🤞"_s, u"crossed fingers 祈祷 luck crossed"_s},
             {u"🤟"_s, u"love you 爱你 love you"_s},
             {u"🤘"_s, u"rock 摇滚 rock metal"_s},
             {u"🤙"_s, u"call me 打给我 call shaka"_s},
             {u"👈"_s, u"point left 左指 point left"_s},
             {u"👉"_s, u"point right 右指 point right"_s},
             {u"👆"_s, u"point up 上指 point up"_s},
             {u"👇"_s, u"point down 下指 point down"_s},
             {u"\u261D\uFE0F"_s, u"index up 注意 index up"_s}, // ☝ with U+FE0F
             {u"✊"_s, u"fist 拳头 fist punch"_s},
             {u"👊"_s, u"punch 打拳 punch fist bump"_s},
             {u"🤛"_s, u"left fist 左拳 left fist"_s},
             {u"🤜"_s, u"right fist 右拳 right fist"_s},
             {u"🙌"_s, u"raised hands 举双手 万岁 raised hands hooray"_s},
             {u"🤝"_s, u"handshake 握手 合作 handshake deal"_s},
             {u"💪"_s, u"muscle 加油 强 muscle strong flex"_s},
             {u"🫡"_s, u"salute 敬礼 salute"_s},
         }},
        {u"爱心"_s,
         {
             {u"🧡"_s, u"orange heart 橙心 orange"_s},
             {u"💛"_s, u"yellow heart 黄心 yellow"_s},
             {u"💚"_s, u"green heart 绿心 green"_s},
             {u"💙"_s, u"blue heart 蓝心 blue"_s},
             {u"💜"_s, u"purple heart 紫心 purple"_s},
             {u"🖤"_s, u"black heart 黑心 black"_s},
             {u"🤍"_s, u"white heart 白心 white"_s},
             {u"🤎"_s, u"brown heart 棕心 brown"_s},
             {u"💔"_s, u"broken heart 破碎 heart broken"_s},
             {u"\u2763\uFE0F"_s, u"heart exclamation 心感叹"_s}, // ❣ with U+FE0F
             {u"💕"_s, u"two hearts 双心 two hearts love"_s},
             {u"💞"_s, u"revolving hearts 旋转心 revolving"_s},
             {u"💓"_s, u"beating heart 心跳 beating"_s},
             {u"💗"_s, u"growing heart 长心 growing"_s},
             {u"💖"_s, u"sparkling heart 闪亮心 sparkling"_s},
             {u"💘"_s, u"cupid heart 丘比特 cupid"_s},
             {u"💝"_s, u"gift heart 礼物心 gift"_s},
             {u"💟"_s, u"heart decoration 心装饰"_s},
         }},
        {u"动物食物"_s,
         {
             {u"🐶"_s, u"dog 狗 dog puppy"_s},
             {u"🐱"_s, u"cat 猫 cat kitten"_s},
             {u"🐭"_s, u"mouse 鼠 mouse"_s},
             {u"🐹"_s, u"hamster 仓鼠 hamster"_s},
             {u"🐰"_s, u"rabbit 兔 rabbit bunny"_s},
             {u"🦊"_s, u"fox 狐狸 fox"_s},
             {u"🐻"_s, u"bear 熊 bear"_s},
             {u"🐼"_s, u"panda 熊猫 panda"_s},
             {u"🐨"_s, u"koala 考拉 koala"_s},
             {u"🐯"_s, u"tiger 虎 tiger"_s},
             {u"🦁"_s, u"lion 狮 lion"_s},
             {u"🐮"_s, u"cow 牛 cow"_s},
             {u"🐷"_s, u"pig 猪 pig"_s},
             {u"🐸"_s, u"frog 青蛙 frog"_s},
             {u"🐵"_s, u"monkey 猴 monkey"_s},
             {u"🐔"_s, u"chicken 鸡 chicken"_s},
             {u"🐧"_s, u"penguin 企鹅 penguin"_s},
             {u"🐦"_s, u"bird 鸟 bird"_s},
             {u"🦆"_s, u"duck 鸭 duck"_s},
             {u"🦉"_s, u"owl 猫头鹰 owl"_s},
             {u"🐴"_s, u"horse 马 horse"_s},
             {u"🦄"_s, u"unicorn 独角兽 unicorn"_s},
             {u"🐝"_s, u"bee 蜜蜂 bee"_s},
             {u"🐟"_s, u"fish 鱼 fish"_s},
             {u"🐙"_s, u"octopus 章鱼 octopus"_s},
             {u"🍔"_s, u"burger 汉堡 burger"_s},
             {u"🍟"_s, u"fries 薯条 fries"_s},
             {u"🍕"_s, u"pizza 披萨 pizza"_s},
             {u"🍜"_s, u"noodles 面条 noodles ramen"_s},
             {u"🍣"_s, u"sushi 寿司 sushi"_s},
             {u"🍰"_s, u"cake 蛋糕 cake"_s},
             {u"🍦"_s, u"ice cream 冰淇淋 ice cream"_s},
             {u"🍩"_s, u"donut 甜甜圈 donut"_s},
             {u"☕"_s, u"coffee 咖啡 coffee tea"_s},
             {u"🍺"_s, u"beer 啤酒 beer"_s},
             {u"🍉"_s, u"watermelon 西瓜 watermelon"_s},
             {u"🍓"_s, u"strawberry 草莓 strawberry"_s},
             {u"🍗"_s, u"chicken leg 鸡腿 drumstick"_s},
         }},
        {u"物品符号"_s,
         {
             {u"🎮"_s, u"game 游戏 game controller"_s},
             {u"🎧"_s, u"headphone 耳机 headphone music"_s},
             {u"🎤"_s, u"microphone 麦克风 mic sing"_s},
             {u"🎵"_s, u"music note 音乐 music note"_s},
             {u"📱"_s, u"phone 手机 phone"_s},
             {u"💻"_s, u"laptop 电脑 laptop computer"_s},
             {u"⚡"_s, u"zap 闪电 zap lightning fast"_s},
             {u"✨"_s, u"sparkles 闪 sparkles shine"_s},
             {u"🌈"_s, u"rainbow 彩虹 rainbow"_s},
             {u"\u2600\uFE0F"_s, u"sun 太阳 sun sunny"_s}, // ☀ with U+FE0F
             {u"🌙"_s, u"moon 月亮 moon night"_s},
             {u"\u2601\uFE0F"_s, u"cloud 云 cloud"_s}, // ☁ with U+FE0F
             {u"🌊"_s, u"wave 海浪 wave water"_s},
             {u"🏆"_s, u"trophy 奖杯 trophy win"_s},
             {u"🥇"_s, u"gold medal 金牌 gold medal first"_s},
             {u"⚽"_s, u"soccer 足球 soccer football"_s},
             {u"🏀"_s, u"basketball 篮球 basketball"_s},
             {u"🎁"_s, u"gift 礼物 gift present"_s},
             {u"💰"_s, u"money bag 钱 money bag"_s},
             {u"💎"_s, u"gem 钻石 gem diamond"_s},
             {u"⏰"_s, u"alarm clock 闹钟 alarm time"_s},
             {u"📌"_s, u"pushpin 图钉 pin"_s},
             {u"🔔"_s, u"bell 铃铛 bell notify"_s},
             {u"🚀"_s, u"rocket 火箭 rocket launch"_s},
             {u"\u2708\uFE0F"_s, u"plane 飞机 plane flight"_s}, // ✈ with U+FE0F
             {u"🏠"_s, u"house 房子 house home"_s},
             {u"❗"_s, u"exclamation 感叹 warning important"_s},
             {u"❓"_s, u"question 问号 question"_s},
             {u"💤"_s, u"zzz 睡 zzz sleep"_s},
             {u"\u267B\uFE0F"_s, u"recycle 回收 recycle"_s}, // ♻ with U+FE0F
         }},
    };
    // The static lives until the program exits, so callers may keep this reference, or references
    // to rows inside it, without owning anything. It is const because all callers share the one
    // object.
    return table;
}

// Tests the query as one substring of each row's keyword string, not word by word, so a match may
// start or end inside a word: "ok" finds ✅ by its own keyword, but also 👀 through "look" and 💔
// through "broken". There is no ranking; a whole-word match gets no precedence over a partial one.
// Nothing is cached, so EmojiPickerSheet::results() repeats the full scan on each call.
QList<EmojiRow> searchEmoji(const QString &query)
{
    // Only the ends are trimmed, and spaces inside the query must match exactly. Keywords are
    // separated by single spaces, so "heart eyes" finds 😍, while "eyes heart", or the same words
    // two spaces apart, does not.
    const QString q = query.trimmed();
    // Every string contains the empty string, so without this early return a blank query would
    // match the whole table instead of nothing.
    if (q.isEmpty())
        return {};
    // Lowered once here because it stays the same for the whole scan. The keywords are lowered in
    // the loop too, and both sides are needed for the comparison to ignore case: "LOL" becomes
    // "lol" and finds 😂 and 😆. Chinese characters have no case and pass through unchanged.
    const QString lq = q.toLower();
    QList<EmojiRow> out;
    // Keyed on the emoji string alone, not on the whole row, so two rows with the same emoji but
    // different keywords still count as one result.
    QSet<QString> taken;
    // Categories on the outside and rows on the inside give the matches in table order. The set is
    // checked before the keywords, so an emoji already found skips the lowering and the substring
    // search.
    for (const EmojiCategory &category : emojiTable())
        for (const EmojiRow &row : category.rows)
            if (!taken.contains(row.emoji) && row.keywords.toLower().contains(lq)) {
                // Recorded only on a match. If an emoji stood in two categories and its first row
                // did not match, the later row could still bring it in; if both matched, the first
                // would win.
                taken.insert(row.emoji);
                // Copies the row, so the result stays valid independently of the table. QString
                // shares its data implicitly, which keeps the copy cheap.
                out.append(row);
            }
    // A blank query and a query without matches both give an empty list; a caller that has to tell
    // them apart must look at the query itself.
    return out;
}

} // namespace zuno
