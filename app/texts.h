// Every text the program shows. The source is UTF-8; the Windows builds compile it
// with -fexec-charset=cp1251, so the program holds Windows-1251 bytes.
#pragma once

inline constexpr char TitleText[] = "Kavrel Veltrax v.2006_01_10_1445";  // also the class name
inline constexpr char ShakeTitleText[] = " SHeeT!!! oH sHEet!!!! Ou shEEt!!!!!";
inline constexpr char FontFaceText[] = "Courier New";
inline constexpr char InitialFileNameText[] = "file.txt";

// Controls.
inline constexpr char GroupFileText[] = "Файл";
inline constexpr char GroupActionText[] = "Действие";
inline constexpr char GroupPasswordText[] = "Пароль";
inline constexpr char GroupSettingsText[] = "Настройки";
inline constexpr char BrowseText[] = "обзор";
inline constexpr char StartText[] = "кодировать/декодировать";
inline constexpr char HidePasswordText[] = "Скрыть пароль";
inline constexpr char EncodeText[] = "Кодировать";
inline constexpr char DecodeText[] = "Декодировать";
inline constexpr char PreArchiveText[] = "Предварительно архивировать файл";
inline constexpr char KeepSourceText[] = "Сохранить оригинальный файл";
inline constexpr char EmulateText[] = "Эмулировать повреждённый файл другого формата:";
inline constexpr char EmulateFormatText[] = "Эмулировать...";
inline constexpr char StartEncodingText[] = "начать Кодирование";
inline constexpr char StartDecodingText[] = "начать Декодирование";

// The browse dialog's one filter: text and pattern, then the empty string ending the list.
inline constexpr char BrowseFilterText[] = "*.*\0*.*\0";

// The file operation's message boxes.
inline constexpr char NotFoundText[] = "Не могу найти файл.";
inline constexpr char ErrorCaptionText[] = "Ошибочка вышла.";
inline constexpr char SizeFailureText[] = "Ошибка в определении размера файла.";
inline constexpr char SizeFailureCaptionText[] = "Error.";
inline constexpr char EmptyFileText[] = "В файле нет информации.\nНет смысла в операции.";
inline constexpr char EmptyFileCaptionText[] = "Ошибочка зашла.";
inline constexpr char EncodedText[] = "Кодирование выполнено успешно.";
inline constexpr char DecodedText[] = "Декодирование выполнено успешно.";
inline constexpr char FinishedCaptionText[] = "Операция закончена.";

// Failures the original never reported; shown under ErrorCaptionText.
inline constexpr char WriteFailedText[] = "Не могу записать файл.";
inline constexpr char ReadFailedText[] = "Ошибка чтения файла.";
inline constexpr char EnterPasswordText[] = "Введите пароль.";
inline constexpr char NameTooLongText[] = "Слишком длинное имя файла.";
inline constexpr char NameTooShortText[] = "Слишком короткое имя файла.";
inline constexpr char FileTooLargeText[] = "Файл слишком большой.";
inline constexpr char OutOfMemoryText[] = "Не хватает памяти.";

// Start-up could not create the main window (no owner: there is no window).
inline constexpr char WindowFailedText[] = "Не могу открыть окно программы.";
