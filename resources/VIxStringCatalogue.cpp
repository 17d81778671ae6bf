#include "resources/VIxStringCatalogue.h"

namespace {

// Takes one integer through %d; an edit has to keep that single placeholder, here and in
// kBtrvWriteStatus, or a caller's formatting would no longer match.
constexpr char16_t kBtrvReadStatus[] = u"Erreur %d lors de la lecture du fichier Btrieve";
constexpr char16_t kBtrvWriteStatus[] = u"Erreur %d lors de la modification du fichier Btrieve";
constexpr char16_t kBtrvRead[] = u"Impossible de lire le fichier Btrieve";
constexpr char16_t kBtrvWrite[] = u"Impossible de modifier le fichier Btrieve";
constexpr char16_t kSystemIndex[] = u"Il n'est pas possible de supprimer les indexes syst\u00E8me";
constexpr char16_t kExclusiveAccess[] =
    u"Pour indexer cette colonne, vous devez avoir un acc\u00E8s exclusif sur le dossier";

// Id 18804 has two wordings: this one goes into the French table, the next one into the Spanish
// and Swiss German tables.
constexpr char16_t kIndexLockedFrance[] =
    u"Impossible d'acc\u00E9der \u00E0 l'index demand\u00E9 car une autre machine r\u00E9alise une "
    u"op\u00E9ration sur les indexes du fichier";
constexpr char16_t kIndexLockedOther[] =
    u"Impossible de cr\u00E9er l'index demand\u00E9 car le fichier est en cours d'indexation sur "
    u"une autre machine";

}  // namespace

const VIxCatalogueEntry kVIxCatalogue[] = {
    // French (France): complete.
    {kLanguageFrench, 18800, kBtrvReadStatus},
    {kLanguageFrench, 18801, kBtrvWriteStatus},
    {kLanguageFrench, 18802, kBtrvRead},
    {kLanguageFrench, 18803, kBtrvWrite},
    {kLanguageFrench, 18804, kIndexLockedFrance},
    {kLanguageFrench, 18806, kSystemIndex},
    {kLanguageFrench, 18807, kExclusiveAccess},
    {kLanguageFrench, 18808,
     u"L'une des machines de votre r\u00E9seau a utilis\u00E9 un index alors qu'elle n'\u00E9tait "
     u"pas \u00E0 l'heure"},
    {kLanguageFrench, 18809, u"Il n'est pas possible de cr\u00E9er plus d'index dans le fichier"},
    {kLanguageFrench, 18810, u"Il n'est pas possible de d\u00E9marrer deux indexations simultan\u00E9ment."},
    {kLanguageFrench, 64000,
     u"OK;Annuler;Abandonner;R\u00E9essayer;Ignorer;Oui;Non;Vrai;Faux;Fermer;Aide;"
     u"Pr\u00E9c\u00E9dent;Suivant;Terminer;Erreur;Avertissement;Information;Disque;"
     u"R\u00E9pertoire;Chemin;Fichier;Termin\u00E9;Application;BD;\u00C9tat;Date;Description"},

    // English (United States).
    {kLanguageEnglish, 18800, u"Error %d while reading the Btrieve file"},
    {kLanguageEnglish, 18801, u"Error %d while modifying the Btrieve file"},
    {kLanguageEnglish, 18802, u"The Btrieve file cannot be read"},
    {kLanguageEnglish, 18803, u"The Btrieve file cannot be modified"},
    {kLanguageEnglish, 18804,
     u"The requested index cannot be reached because another machine is working on the indexes of the file"},
    {kLanguageEnglish, 18806, u"System indexes cannot be dropped"},
    {kLanguageEnglish, 18807, u"To index this column, you need exclusive access to the dossier"},
    {kLanguageEnglish, 18808, u"One of the machines of your network used an index while its clock was wrong"},
    {kLanguageEnglish, 18809, u"The file cannot take any more indexes"},
    {kLanguageEnglish, 18810, u"Two indexings cannot run at the same time"},

    // Spanish (traditional sort).
    {kLanguageSpanish, 18800, kBtrvReadStatus},
    {kLanguageSpanish, 18801, kBtrvWriteStatus},
    {kLanguageSpanish, 18802, kBtrvRead},
    {kLanguageSpanish, 18803, kBtrvWrite},
    {kLanguageSpanish, 18804, kIndexLockedOther},
    {kLanguageSpanish, 18806, kSystemIndex},
    {kLanguageSpanish, 18807, kExclusiveAccess},
    {kLanguageSpanish, 64000,
     u"Aceptar;Cancelar;Anular;Reintentar;Omitir;S\u00ED;No;Verdadero;Falso;Cerrar;Ayuda;"
     u"Anterior;Siguiente;Finalizar;Error;Advertencia;Informaci\u00F3n;Disco;Directorio;Ruta;"
     u"Archivo;Terminado;Aplicaci\u00F3n;BD;Estado;Fecha;Descripci\u00F3n"},

    // German (Switzerland).
    {kLanguageSwissGerman, 18800, kBtrvReadStatus},
    {kLanguageSwissGerman, 18801, kBtrvWriteStatus},
    {kLanguageSwissGerman, 18802, kBtrvRead},
    {kLanguageSwissGerman, 18803, kBtrvWrite},
    {kLanguageSwissGerman, 18804, kIndexLockedOther},
    {kLanguageSwissGerman, 18806, kSystemIndex},
    {kLanguageSwissGerman, 18807, kExclusiveAccess},
    {kLanguageSwissGerman, 64000,
     u"OK;Abbrechen;Abbruch;Wiederholen;Ignorieren;Ja;Nein;Wahr;Falsch;Schliessen;Hilfe;"
     u"Zur\u00FCck;Weiter;Fertig stellen;Fehler;Warnung;Info;Datentr\u00E4ger;Verzeichnis;Pfad;"
     u"Datei;Beendet;Anwendung;DB;Status;Datum;Beschreibung"},
};

// The header declares the array without a size, so the count has to be taken here, where the
// initializer is visible.
const std::size_t kVIxCatalogueSize = sizeof kVIxCatalogue / sizeof kVIxCatalogue[0];
