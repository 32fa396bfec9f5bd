#include "phrasebuttons.h"

#include "player.h"

#include "forms/runtime.h"

const std::array<PhraseButton, 69> phraseButtons{{
    {"Command72", "Bli", "bli.wav", 5115, 4110, 78},
    {"Command70", "Vita huset", "vita_huset.wav", 7065, 6810, 77},
    {"Command68", "Har däckat", "dackat.wav", 7065, 7200, 76},
    {"Command67", "Dum", "dum.wav", 7050, 4125, 75},
    {"skit8", "Bush", "majja.wav", 8655, 4125, 74},
    {"Command65", "Bin Ladin", "bin_laden.wav", 7050, 6420, 73},
    {"Command63", "Snygg", "snygg.wav", 7050, 3735, 72},
    {"skit7", "Knulla", "knulla.wav", 8655, 3735, 71},
    {"Command61", "Hatar", "hatar.wav", 7050, 6030, 70},
    {"skit13", "Clamydia", "clamydia.wav", 8655, 6030, 69},
    {"Command59", "Nej", "nej.wav", 3510, 4125, 68},
    {"Command58", "Ja", "ja.wav", 1920, 4125, 67},
    {"Command57", "Jag är", "jag_ar.wav", 315, 4125, 66},
    {"Command56", "HB", "hb.wav", 330, 7245, 65},
    {"Command55", "GHB", "ghb.wav", 1935, 7245, 64},
    {"Command54", "Gobbe", "gobbe.wav", 3525, 7245, 63},
    {"Command53", "Sprit", "sprit.wav", 5130, 7245, 62},
    {"Command52", "Dig", "dig.wav", 5115, 3735, 61},
    {"Command51", "Köpa", "kopa.wav", 7065, 2220, 59},
    {"Command50", "Skratt 2", "skratt2.wav", 7050, 2595, 58},
    {"Command49", "Är du full?", "ar_du_full.wav", 7050, 2970, 57},
    {"Command48", "..äskar inte mig..", "varfor_alskar_du_mig_inte_for.wav", 7050, 3345, 56},
    {"skit4", "Skratt 3", "skratt3.wav", 8655, 2595, 55},
    {"skit3", "Vill du", "vill_du.wav", 8670, 2220, 54},
    {"skit5", "Stor", "stor.wav", 8640, 2970, 53},
    {"skit6", "Påtänd", "pa_tand.wav", 8655, 3345, 52},
    {"Command43", "Vill", "vill.wav", 7065, 4515, 51},
    {"Command42", "...slå ner dom", "jag_faan_sla_ned_dom.wav", 7050, 4890, 50},
    {"Command41", "Jag e kåt", "jag_e_kat.wav", 7050, 5265, 49},
    {"Command40", "Söt", "sot.wav", 7050, 5655, 48},
    {"skit10", "..snackar du för", "vad_snackar_du_for.wav", 8655, 4890, 47},
    {"skit9", "Skratt 1", "skratt.wav", 8655, 4515, 46},
    {"skit11", "..mig naken?", "ska_jag_kla_av_dig_naken.wav", 8655, 5265, 45},
    {"skit12", "Fest", "fest.wav", 8655, 5640, 44},
    {"Command39", "Kanske", "kanske.wav", 315, 3735, 43},
    {"Command38", "En", "en.wav", 1905, 3735, 42},
    {"Command37", "I", "i.wav", 3510, 3735, 41},
    {"Command35", "Kan jag få köpa", "kan_jag_fa_kopa.wav", 330, 2220, 39},
    {"Command34", "Är", "ar.wav", 315, 2595, 38},
    {"Command33", "Hon", "hon.wav", 315, 2970, 37},
    {"Command32", "Med", "med.wav", 315, 3345, 36},
    {"Command31", "Du är", "du_ar.wav", 1920, 2595, 35},
    {"Command30", "Kan du fixa", "kan_du_fixa.wav", 1935, 2220, 34},
    {"Command29", "Hon är", "hon_ar.wav", 1920, 2970, 33},
    {"Command28", "Så", "sa.wav", 1920, 3345, 32},
    {"Command27", "Jag vill ha", "jag_vill_ha.wav", 3525, 2220, 31},
    {"Command26", "Han", "han.wav", 3510, 2595, 30},
    {"Command25", "Jag", "jag.wav", 3510, 2970, 29},
    {"Command24", "På", "pa.wav", 3510, 3345, 28},
    {"Command7", "Han är", "han_ar.wav", 5115, 2595, 27},
    {"Command6", "Du", "du.wav", 5115, 2220, 26},
    {"Command5", "Och", "och.wav", 5115, 2970, 25},
    {"Command4", "Eller", "eller.wav", 5115, 3345, 24},
    {"Command23", "Droger", "droger.wav", 5130, 6870, 22},
    {"Command22", "Sex", "sex.wav", 5130, 6495, 21},
    {"Command21", "Kuk", "kuk.wav", 5130, 5745, 20},
    {"Command20", "..ätit P-Piller..", "p_piller.wav", 5130, 6120, 19},
    {"Command19", "Har du Kondom?", "kondom.wav", 3525, 6870, 18},
    {"Command18", "Knark", "knark.wav", 3525, 6495, 17},
    {"Command17", "Faan", "faan.wav", 3525, 6120, 16},
    {"Command16", "Fitta", "fitta.wav", 3540, 5745, 15},
    {"Command15", "En bock", "en_bock.wav", 1935, 6870, 14},
    {"Command14", "En hora", "en_hora.wav", 1935, 6495, 13},
    {"Command13", "Afghanistan", "afginistan.wav", 1950, 5745, 12},
    {"Command12", "Dig", "dig.wav", 1935, 6120, 11},
    {"Command11", "Cigg", "cigg.wav", 330, 6870, 10},
    {"Command10", "Mariujana", "majja.wav", 330, 6495, 9},
    {"Command9", "Öl", "ol.wav", 330, 6120, 8},
    {"Command8", "Droger", "droger.wav", 345, 5745, 7},
}};

forms::ControlDesc phraseButtonDesc(const PhraseButton &button)
{
    return {
        .name = button.name,
        .kind = forms::Kind::PushButton,
        .left = button.left,
        .top = button.top,
        .width = 1410,
        .height = 315,
        .caption = button.caption,
        .backColor = 0x00EBE8E0,
        .style = forms::ButtonStyle::Graphical,
        .font = {.face = "Verdana", .points = 6.75, .weight = 400, .underline = false},
        .tabIndex = button.tabIndex,
    };
}

QString soundPath(const QString &programFolder, const QString &file)
{
    return programFolder + QStringLiteral("/data/") + file;
}

void phraseButtonClick(SoundPlayer &window, const PhraseButton &button)
{
    // The folder is asked for afresh on every click.
    const QString path = soundPath(forms::Runtime::instance().path(), QString::fromLatin1(button.file));
    window.WAVPlay(path);
}
