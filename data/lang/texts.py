# -*- coding: utf-8 -*-
# The interface texts of the language master files, one row per key:
# key: (English, German, French, Spanish). make_itl.py writes veltrano-*.itl from it.
TEXTS = {
    # Start-up
    "MSG_WORKDIR_READONLY": (
        "The working directory <%1%> cannot be created or is read-only. Please select another working directory.",
        "Das Arbeitsverzeichnis <%1%> kann nicht angelegt werden oder ist schreibgeschützt. Bitte wählen Sie ein anderes Arbeitsverzeichnis.",
        "Le répertoire de travail <%1%> ne peut pas être créé ou est en lecture seule. Veuillez choisir un autre répertoire de travail.",
        "El directorio de trabajo <%1%> no se puede crear o es de solo lectura. Seleccione otro directorio de trabajo."),
    "MSG_DBDIR_READONLY": (
        "The database directory <%1%> cannot be created or is read-only. Please select another database directory.",
        "Das Datenbankverzeichnis <%1%> kann nicht angelegt werden oder ist schreibgeschützt. Bitte wählen Sie ein anderes Datenbankverzeichnis.",
        "Le répertoire des bases de données <%1%> ne peut pas être créé ou est en lecture seule. Veuillez choisir un autre répertoire.",
        "El directorio de bases de datos <%1%> no se puede crear o es de solo lectura. Seleccione otro directorio."),
    "MSG_SCRATCHDIR_READONLY": (
        "The directory for temporary files <%1%> cannot be created or is read-only. Please select another directory.",
        "Das Verzeichnis für temporäre Dateien <%1%> kann nicht angelegt werden oder ist schreibgeschützt. Bitte wählen Sie ein anderes Verzeichnis.",
        "Le répertoire des fichiers temporaires <%1%> ne peut pas être créé ou est en lecture seule. Veuillez choisir un autre répertoire.",
        "El directorio de archivos temporales <%1%> no se puede crear o es de solo lectura. Seleccione otro directorio."),
    "MSG_SCRIPTDIR_READONLY": (
        "The script directory <%1%> cannot be created. Veltrano will be closed.",
        "Das Skriptverzeichnis <%1%> kann nicht angelegt werden. Veltrano wird beendet.",
        "Le répertoire des scripts <%1%> ne peut pas être créé. Veltrano va être fermé.",
        "No se puede crear el directorio de scripts <%1%>. Veltrano se cerrará."),
    "MSG_selectworkingdir": (
        "Select the working directory",
        "Arbeitsverzeichnis auswählen",
        "Choisir le répertoire de travail",
        "Seleccionar el directorio de trabajo"),
    "MSG_SELECTDBDIR": (
        "Select the database directory",
        "Datenbankverzeichnis auswählen",
        "Choisir le répertoire des bases de données",
        "Seleccionar el directorio de bases de datos"),
    "MSG_CANNOT_LOAD_LIBSDB": (
        "The emission line database cannot be loaded (<%1%>).",
        "Die Emissionslinien-Datenbank kann nicht geladen werden (<%1%>).",
        "La base de données des raies d'émission ne peut pas être chargée (<%1%>).",
        "No se puede cargar la base de datos de líneas de emisión (<%1%>)."),
    "MSG_LIBSDB_NOT_FOUND": (
        "The emission line database has not been found (<%1%>).",
        "Die Emissionslinien-Datenbank wurde nicht gefunden (<%1%>).",
        "La base de données des raies d'émission est introuvable (<%1%>).",
        "No se ha encontrado la base de datos de líneas de emisión (<%1%>)."),
    # Working-directory selection
    "Current Directory:": ("Current Directory:", "Aktuelles Verzeichnis:", "Répertoire actuel :", "Directorio actual:"),
    "New Directory:": ("New Directory:", "Neues Verzeichnis:", "Nouveau répertoire :", "Directorio nuevo:"),
    "name of new subdirectory": ("name of new subdirectory", "Name des neuen Unterverzeichnisses", "nom du nouveau sous-répertoire", "nombre del nuevo subdirectorio"),
    "create a new subdirectory": ("create a new subdirectory", "neues Unterverzeichnis anlegen", "créer un nouveau sous-répertoire", "crear un nuevo subdirectorio"),
    "OK": ("OK", "OK", "OK", "Aceptar"),
    "Cancel": ("Cancel", "Abbrechen", "Annuler", "Cancelar"),
    "MSG_CANNOT_CREATE_FOLDER": (
        "The folder \"<%1%>\" cannot be created.",
        "Der Ordner \"<%1%>\" kann nicht angelegt werden.",
        "Le dossier « <%1%> » ne peut pas être créé.",
        "No se puede crear la carpeta «<%1%>»."),
}
