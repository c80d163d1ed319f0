// Names of the settings items, one per item, after what the item holds (as DM_* names the
// fields of a DEVMODE). The list is one macro so that the table of all names below cannot
// miss one; a test checks that no two names share a number.
#pragma once

#include "settings/items/item_types.h"

// clang-format off
#define KELV_SETTINGS_ITEM_IDS(X) \
    /* Public DEVMODEW fields */ \
    X(kItemDeviceName, 1)                /* dmDeviceName */ \
    X(kItemSpecVersion, 2)               /* dmSpecVersion */ \
    X(kItemDriverVersion, 3)             /* dmDriverVersion, 0x5238 */ \
    X(kItemDevmodeSize, 4)               /* dmSize */ \
    X(kItemDriverExtra, 5)               /* dmDriverExtra */ \
    X(kItemFields, 6)                    /* dmFields */ \
    X(kItemOrientation, 7)               /* dmOrientation */ \
    X(kItemPaperSize, 8)                 /* dmPaperSize */ \
    X(kItemPaperLength, 9)               /* dmPaperLength */ \
    X(kItemPaperWidth, 10)               /* dmPaperWidth */ \
    X(kItemCopies, 12)                   /* dmCopies */ \
    X(kItemDefaultSource, 13)            /* dmDefaultSource */ \
    X(kItemResolutionPair, 14)           /* dmPrintQuality x 65536 + dmYResolution */ \
    X(kItemColor, 15)                    /* dmColor */ \
    X(kItemTrueTypeOption, 17)           /* dmTTOption */ \
    X(kItemFormName, 19)                 /* dmFormName */ \
    X(kItemPrintQuality, 20)             /* dmPrintQuality: the horizontal resolution */ \
    X(kItemYResolution, 21)              /* dmYResolution */ \
    X(kItemIcmMethod, 22)                /* dmICMMethod */ \
    X(kItemMediaType, 24)                /* dmMediaType */ \
    /* Private part of the DEVMODE */ \
    X(kItemPrivateVersion, 257)          /* version word of the private part, 0x5238 */ \
    X(kItemPrivateRevision, 258)         /* revision word of the private part, 0x21C2 */ \
    X(kItemModelName, 259)               /* model name; the DEVMODE is ours only when it matches the model */ \
    X(kItemOutputPaperSize, 262)         /* paper size printed on; 267 means the document's paper size */ \
    X(kItemZoom, 263)                    /* zoom in percent, in force while manual zoom is on */ \
    X(kItemPaperSource, 265)             /* paper source of the private part */ \
    X(kItemOutputTray, 266)              /* output destination derived from the finishing settings */ \
    X(kItemBindingEdge, 267)             /* binding edge as chosen */ \
    X(kItemColorMode, 270)               /* `ColorMode`, 1 = gray */ \
    X(kItemColorKind, 271)               /* colour item; 8 in its low byte puts item 1307 in force */ \
    X(kItemAdjustGroupsInUse, 273)       /* mask of the image-adjustment groups in use */ \
    X(kItemColorCorrection, 286)         /* colour correction */ \
    X(kItemColorTemperature, 287)        /* colour temperature index */ \
    X(kItemGamma, 288)                   /* gamma index */ \
    X(kItemOutsideColorLibrary, 291)     /* colour conversion by the outside library */ \
    X(kItemFontSubstitution, 292)        /* `font_subst`, kept in step with dmTTOption */ \
    X(kItemColorMatching, 293)           /* colour matching method; 3 = the system's ICM */ \
    X(kItemPagesPerSheet, 295)           /* pages per sheet (N-up) */ \
    X(kItemPosterTiles, 296)             /* poster size: high byte by low byte sheets, while the layout is poster */ \
    X(kItemStampName, 297)               /* name of the stamp printed */ \
    X(kItemSelectedStamp, 298)           /* stamp chosen from the stored stamp names */ \
    X(kItemStampColor, 300)              /* stamp colour code; 8 takes the user colour */ \
    X(kItemStampRgb, 301)                /* stamp colour as RGB */ \
    X(kItemFirstFontAngle, 311)          /* lfEscapement and lfOrientation of the first font together */ \
    X(kItemStaple, 320)                  /* `staple` position as chosen */ \
    X(kItemPageLayout, 321)              /* page layout: 1 poster, 2 booklet */ \
    X(kItemDeviceBindingEdge, 325)       /* binding edge as sent to the device */ \
    X(kItemDeviceStaple, 326)            /* staple position as sent to the device */ \
    X(kItemOneTimeText, 329)             /* one-time text for the job, the one string stored as ANSI bytes */ \
    X(kItemJobType, 334)                 /* `JobType` */ \
    X(kItemFormRegistration, 336)        /* 1: the job registers its pages as a form */ \
    X(kItemPunch, 341)                   /* `punch` position as chosen */ \
    X(kItemDevicePunch, 344)             /* punch position as sent to the device */ \
    X(kItemColorSource, 345)             /* colour choice behind dmColor */ \
    X(kItemHighQualityOnly, 346)         /* in force only at dmPrintQuality 600 */ \
    X(kItemReductionResolution, 350)     /* target resolution of image reduction */ \
    X(kItemSecondFontHeight, 359)        /* lfHeight of the second font */ \
    X(kItemSecondFontAngle, 364)         /* lfEscapement and lfOrientation of the second font together */ \
    X(kItemSettingsPackageFile, 374)     /* file of a settings package that belongs to the document */ \
    X(kItemFaxListFile, 375)             /* file of the fax recipient list */ \
    X(kItemFaxCoverSheet, 376)           /* fax cover sheet on */ \
    X(kItemFaxCoverKind, 377)            /* kind of fax cover sheet */ \
    X(kItemFaxCoverPerRecipient, 379)    /* one cover sheet per recipient */ \
    X(kItemFaxRecipientCount, 380)       /* number of fax recipients */ \
    X(kItemFaxCoverOnly, 381)            /* 1: only cover pages are sent, not the application's pages */ \
    X(kItemWholePagePrintable, 383)      /* borderless: the whole paper is printable */ \
    X(kItemOwnMargins, 387)              /* the user's own paper margins */ \
    X(kItemPaperType, 388)               /* paper type; may take dmMediaType */ \
    X(kItemUserStoredSettings, 439)      /* 1: the settings come from the user's own stored settings */ \
    X(kItemSecondPaperType, 453)         /* second paper type; may take dmMediaType */ \
    X(kItemBlackPrinting, 454)           /* black printing (gray only) */ \
    X(kItemGreyDetection, 455)           /* page gray detection */ \
    X(kItemPaperSourceMode, 457)         /* 0 or 2: the paper source is not kept in step with dmDefaultSource */ \
    X(kItemMarginsPerUser, 463)          /* paper margins kept per user */ \
    X(kItemAppliedPreset, 466)           /* number of the per-application preset applied */ \
    X(kItemLineStyleUnit, 467)           /* unit of styled lines */ \
    /* On/off bits of the private part */ \
    X(kItemManualZoom, 1281)             /* manual zoom on */ \
    X(kItemInvertedBit, 1284)            /* the one bit item stored inverted */ \
    X(kItemAnnotationFirst, 1296)        /* first of the six annotation switches (owner .. time) */ \
    X(kItemAnnotationLast, 1301)         /* last of the six annotation switches */ \
    X(kItemImageReduction, 1302)         /* image reduction on */ \
    X(kItemTextProfileSwitch, 1303)      /* text colour profile on */ \
    X(kItemImageProfileSwitch, 1304)     /* image colour profile on */ \
    X(kItemImageUsesTextProfile, 1305)   /* images take the text profile */ \
    X(kItemSeparateAdjustment, 1314)     /* switch of the image-adjustment groups */ \
    X(kItemMonitorExcluded, 1321)        /* the item that job monitoring excludes */ \
    X(kItemScaleSwitch, 1324)            /* DM_SCALE in force */ \
    X(kItemTextGreyAdjust, 1326)         /* gray adjustment of text */ \
    X(kItemGraphicsGreyAdjust, 1327)     /* gray adjustment of graphics */ \
    X(kItemPaperSizeSwitch, 1331)        /* DM_PAPERLENGTH and DM_PAPERWIDTH in force */ \
    X(kItemJobMonitor, 1333)             /* job monitoring by the document monitor */ \
    X(kItemOutsideService, 1339)         /* outside service in use */ \
    X(kItemBlockLength, 1341)            /* output block length switch */ \
    X(kItemIndexFirstFormMatch, 1353)    /* forms matched by index first */ \
    X(kItemPresetSwitch, 1356)           /* per-application presets allowed */ \
    X(kItemFaxNumberHistory, 1367)       /* fax number entered with recent numbers */ \
    /* DevmodeExtension */ \
    X(kItemFaxAddressKind, 1794)         /* fax entry: kind of address */ \
    X(kItemFaxNumber, 1795)              /* fax entry: number */ \
    X(kItemFaxLinePrefix, 1796)          /* fax entry: line prefix */ \
    X(kItemFaxName, 1797)                /* fax entry: recipient name */ \
    X(kItemFaxCompany, 1798)             /* fax entry: company */ \
    X(kItemFaxBookFile, 1799)            /* fax entry: address book file */ \
    X(kItemFaxDelayed, 1800)             /* delayed fax */ \
    X(kItemFaxHour, 1801)                /* hour of a delayed fax */ \
    X(kItemFaxMinute, 1802)              /* minute of a delayed fax */ \
    X(kItemFaxTimeKind, 1803)            /* kind of send time */ \
    X(kItemFaxCoverLayout, 1804)         /* cover sheet layout */ \
    X(kItemFaxCoverDateCode, 1805)       /* cover sheet date format */ \
    X(kItemFaxCoverText, 1806)           /* cover sheet fixed text */ \
    X(kItemFaxRecipientHonorific, 1807)  /* honorific of the recipient */ \
    X(kItemFaxCompanyHonorific, 1808)    /* honorific of the company */ \
    X(kItemFaxPrefixFlag, 1809)          /* line prefix in use */ \
    X(kItemFaxCommMode, 1810)            /* communication mode */ \
    X(kItemFaxBoxKind, 1811)             /* kind of mailbox */ \
    X(kItemFaxBoxNumber, 1812)           /* mailbox number */ \
    X(kItemFaxBoxPassword, 1813)         /* mailbox password */ \
    X(kItemFaxRelayId, 1814)             /* relay id */ \
    X(kItemFaxRelayPrint, 1815)          /* relay print */ \
    X(kItemFaxRelayNumbers, 1816)        /* relay numbers */ \
    X(kItemFaxFCode, 1817)               /* F-code */ \
    X(kItemFaxFCodePassword, 1818)       /* F-code password */ \
    X(kItemFaxSenderName, 1819)          /* sender name */ \
    X(kItemMarginPaper, 1824)            /* paper whose margins are shown */ \
    X(kItemFaxCoverFormPath, 1830)       /* file of the cover sheet form */ \
    X(kItemJobText, 1831)                /* the job's text: its note, or the user id when item 335 is 1 */ \
    X(kItemTextProfilePath, 1832)        /* text colour profile */ \
    X(kItemImageProfilePath, 1833)       /* image colour profile */ \
    X(kItemStampUserColor, 1855)         /* the user's stamp colour */ \
    X(kItemJoinAnyImage, 1862)           /* 1: every 24-bpp copy image joins the current group */ \
    X(kItemCustomWidth, 1863)            /* stored custom paper width */ \
    X(kItemCustomLength, 1864)           /* stored custom paper length */ \
    X(kItemFaxListCardKind, 1881)        /* fax card kind under which the list was kept */ \
    /* Installed options and option values of the printer */ \
    X(kItemOptionHardDisk, 4099)         /* `Option_HardDisk` */ \
    X(kItemOptionAddressBook, 4111)      /* address book installed */ \
    X(kItemOptionFaxKit, 4125)           /* `Option_FaxKit` */ \
    X(kItemOptionSipFax, 4142)           /* `Option_SIPFax` */ \
    X(kItemOptionAddressBookAlias, 4161) /* the same bit as the address book item */ \
    X(kItemPaperSwitch8K16K, 4358)       /* `Paper_Switch_8K16K` */ \
    X(kItemOptionFinisher, 4359)         /* `Option_Finisher` */ \
    X(kItemCopiesBase, 4365)             /* compared with the model's copies default to raise the copies limit */ \
    X(kItemPasscodeMinimum, 4366)        /* passcode minimum length */ \
    X(kItemPromptKind, 4367)             /* print-time prompt kind */ \
    X(kItemFaxCardType, 4369)            /* `Option_FaxCardType` */ \
    /* Printer-wide values and strings */ \
    X(kItemUserId, 5129)                 /* user id of secure print and accounting */ \
    X(kItemShortPasscode, 5130)          /* passcode of at most 4 characters, as typed */ \
    X(kItemModelCode, 5137)              /* model code */ \
    X(kItemSettingsLock, 5138)           /* settings locked by an administrator */ \
    X(kItemLongPasscode, 5159)           /* passcode of at most 12 characters, scrambled */ \
    X(kItemAccountMode, 5163)            /* `AccountMode` */ \
    X(kItemFaxPageOff, 5177)             /* 0: the fax page is wanted */ \
    X(kItemOutsidePrompt, 5186)          /* the outside print-time prompt component in use */ \
    X(kItemCustomSizeSwitch, 5200)       /* a DEVMODE's paper size may define the custom size */ \
    X(kItemPublicMapSwitch, 5201)        /* the public-field map and the spooler form list in force */ \
    X(kItemGrayOnlyPrinter, 5202)        /* 1: the printer prints gray only */ \
    X(kItemAccountingOn, 5203)           /* accounting on */ \
    X(kItemPromptMode, 5204)             /* print-time prompt mode */ \
    /* Printer-wide tables, user paper slots, record header */ \
    X(kItemUserPaperWidthFirst, 5889)    /* width of user paper slot 0; slot i is this + i */ \
    X(kItemUserPaperLengthFirst, 5909)   /* length of user paper slot 0 */ \
    X(kItemUserPaperNameFirst, 5929)     /* name of user paper slot 0 */ \
    X(kItemDocumentMonitor, 8201)        /* document monitor: writes the job id */ \
    X(kItemPrinterDataVersion, 8204)     /* version word of the printer-wide record, 0x5238 */ \
    X(kItemKorvaVersion, 8205)           /* the printer's KORVA version */ \
    X(kItemTrayShown, 8208)              /* tray shown on the options page */ \
    X(kItemDriverCollate, 8211)          /* collation by the driver */ \
    X(kItemCommunityName, 8212)          /* SNMP community name of the device */ \
    X(kItemNetworkAddress, 8213)         /* network address of the device */
// clang-format on

namespace kelv::settings {

#define KELV_DECLARE_ITEM_ID(name, id) inline constexpr DDMID name = id;
KELV_SETTINGS_ITEM_IDS(KELV_DECLARE_ITEM_ID)
#undef KELV_DECLARE_ITEM_ID

// Every name above with its number.
struct NamedItemId {
    const char* name;
    DDMID id;
};

#define KELV_NAMED_ITEM_ID(name, id) NamedItemId{#name, id},
inline constexpr NamedItemId kNamedItemIds[] = {KELV_SETTINGS_ITEM_IDS(KELV_NAMED_ITEM_ID)};
#undef KELV_NAMED_ITEM_ID

}  // namespace kelv::settings
