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
    # Colour palette editor
    "Color Palette Editor": ("Color Palette Editor", "Farbpaletten-Editor", "Éditeur de palettes de couleurs", "Editor de paletas de colores"),
    "Interpolate Colors": ("Interpolate Colors", "Farben interpolieren", "Interpoler les couleurs", "Interpolar colores"),
    "interpolate the colors between the pivot points": (
        "interpolate the colors between the pivot points", "die Farben zwischen den Stützpunkten interpolieren",
        "interpoler les couleurs entre les points pivots", "interpolar los colores entre los puntos de apoyo"),
    "mirror the colors of the scale": ("mirror the colors of the scale", "die Farben der Skala spiegeln", "inverser l'ordre des couleurs de l'échelle", "invertir el orden de los colores de la escala"),
    "invert the colors of the scale": ("invert the colors of the scale", "die Farben der Skala invertieren", "inverser les couleurs de l'échelle", "invertir los colores de la escala"),
    "clear the color palette": ("clear the color palette", "die Farbpalette löschen", "effacer la palette de couleurs", "borrar la paleta de colores"),
    "reverse RGB order": ("reverse RGB order", "RGB-Reihenfolge umkehren", "inverser l'ordre RVB", "invertir el orden RGB"),
    "move cursor to previous pivot color": ("move cursor to previous pivot color", "Cursor zur vorigen Stützfarbe bewegen", "aller à la couleur pivot précédente", "ir al color de apoyo anterior"),
    "move cursor to next pivot color": ("move cursor to next pivot color", "Cursor zur nächsten Stützfarbe bewegen", "aller à la couleur pivot suivante", "ir al siguiente color de apoyo"),
    "save color palette on disk": ("save color palette on disk", "Farbpalette speichern", "enregistrer la palette de couleurs", "guardar la paleta de colores"),
    "help": ("help", "Hilfe", "aide", "ayuda"),
    "Low": ("Low", "Niedrig", "Bas", "Bajo"),
    "High": ("High", "Hoch", "Haut", "Alto"),
    "Color Index": ("Color Index", "Farbindex", "Indice de couleur", "Índice de color"),
    "no color palettes defined": ("no color palettes defined", "keine Farbpaletten definiert", "aucune palette de couleurs définie", "no hay paletas de colores definidas"),
    "Set Pivot Color": ("Set Pivot Color", "Stützfarbe setzen", "Définir la couleur pivot", "Definir color de apoyo"),
    "Clear All Pivots": ("Clear All Pivots", "Alle Stützpunkte löschen", "Effacer tous les pivots", "Borrar todos los puntos de apoyo"),
    "MSG_COLORSNOTSAVED_CLOSE_ANYWAY": (
        "The color palette has not been saved. Close the editor anyway?",
        "Die Farbpalette wurde nicht gespeichert. Den Editor trotzdem schließen?",
        "La palette de couleurs n'a pas été enregistrée. Fermer l'éditeur quand même ?",
        "La paleta de colores no se ha guardado. ¿Cerrar el editor de todos modos?"),
    "MSG_COLORARRAY_OVWRT": (
        "The color palette <%1%> exists already. Overwrite it?",
        "Die Farbpalette <%1%> existiert bereits. Überschreiben?",
        "La palette de couleurs <%1%> existe déjà. La remplacer ?",
        "La paleta de colores <%1%> ya existe. ¿Sobrescribirla?"),
    "MSG_WORKTEMP_FORBIDDEN": (
        "Color palettes have to be stored in the directory \"colormaps\" of the working directory. Save anyway?",
        "Farbpaletten müssen im Verzeichnis \"colormaps\" des Arbeitsverzeichnisses gespeichert werden. Trotzdem speichern?",
        "Les palettes de couleurs doivent être enregistrées dans le répertoire « colormaps » du répertoire de travail. Enregistrer quand même ?",
        "Las paletas de colores deben guardarse en el directorio «colormaps» del directorio de trabajo. ¿Guardar de todos modos?"),
    # Automatic update
    "Automatic Veltrano Update": ("Automatic Veltrano Update", "Automatische Aktualisierung von Veltrano", "Mise à jour automatique de Veltrano", "Actualización automática de Veltrano"),
    "Perform Update": ("Perform Update", "Aktualisieren", "Mettre à jour", "Actualizar"),
    "Abort": ("Abort", "Abbrechen", "Interrompre", "Interrumpir"),
    "Use Current Version": ("Use Current Version", "Aktuelle Version verwenden", "Garder la version actuelle", "Usar la versión actual"),
    "Current Veltrano version:": ("Current Veltrano version:", "Installierte Veltrano-Version:", "Version actuelle de Veltrano :", "Versión actual de Veltrano:"),
    "Latest release ready for download:": ("Latest release ready for download:", "Neueste Version zum Herunterladen:", "Dernière version disponible :", "Última versión disponible:"),
    "Files to be updated": ("Files to be updated", "Zu aktualisierende Dateien", "Fichiers à mettre à jour", "Archivos que se actualizarán"),
    "File": ("File", "Datei", "Fichier", "Archivo"),
    "Size": ("Size", "Größe", "Taille", "Tamaño"),
    "CRC": ("CRC", "CRC", "CRC", "CRC"),
    "MSG_UPDATE_REQUIRED": (
        "A newer version of Veltrano is ready for download. Click the \"Perform Update\" button to start the automatic update process.",
        "Eine neuere Version von Veltrano steht zum Herunterladen bereit. Klicken Sie auf \"Aktualisieren\", um die automatische Aktualisierung zu starten.",
        "Une version plus récente de Veltrano est disponible. Cliquez sur « Mettre à jour » pour lancer la mise à jour automatique.",
        "Hay una versión más reciente de Veltrano disponible. Pulse «Actualizar» para iniciar la actualización automática."),
    "MSG_UPDATE_NOUDSERVER": (
        "The update server cannot be reached.",
        "Der Aktualisierungsserver ist nicht erreichbar.",
        "Le serveur de mise à jour est injoignable.",
        "No se puede acceder al servidor de actualizaciones."),
    "MSG_ALREADY_UPTODATE": (
        "Veltrano is up to date.",
        "Veltrano ist auf dem neuesten Stand.",
        "Veltrano est à jour.",
        "Veltrano está actualizado."),
    "MSG_DOWNGRADE": (
        "The version on the update server is older than the installed one. Install it anyway?",
        "Die Version auf dem Server ist älter als die installierte. Trotzdem installieren?",
        "La version du serveur est plus ancienne que celle installée. L'installer quand même ?",
        "La versión del servidor es más antigua que la instalada. ¿Instalarla de todos modos?"),
    "MSG_CANNOT_UPDATE_WRITEACCESSREQIRED": (
        "The file <%1%> cannot be updated: write access to <%2%> is required.",
        "Die Datei <%1%> kann nicht aktualisiert werden: Schreibzugriff auf <%2%> ist nötig.",
        "Le fichier <%1%> ne peut pas être mis à jour : l'accès en écriture à <%2%> est nécessaire.",
        "No se puede actualizar el archivo <%1%>: se necesita acceso de escritura a <%2%>."),
    "MSG_UPDATE_ABORTED": (
        "The update has been aborted. The files not yet downloaded keep their old version.",
        "Die Aktualisierung wurde abgebrochen. Noch nicht geladene Dateien behalten ihre alte Version.",
        "La mise à jour a été interrompue. Les fichiers non téléchargés gardent leur ancienne version.",
        "La actualización se ha interrumpido. Los archivos no descargados conservan su versión anterior."),
    "MSG_UPDATE_FINISHED_RESTART": (
        "The update is complete. Veltrano will now be closed to install the new program; please start it again afterwards.",
        "Die Aktualisierung ist abgeschlossen. Veltrano wird nun beendet, um das neue Programm zu installieren; bitte starten Sie es danach neu.",
        "La mise à jour est terminée. Veltrano va être fermé pour installer le nouveau programme ; veuillez le relancer ensuite.",
        "La actualización ha terminado. Veltrano se cerrará para instalar el nuevo programa; vuelva a iniciarlo después."),
    "MSG_UPDATE_COMPLETE": (
        "The update is complete.",
        "Die Aktualisierung ist abgeschlossen.",
        "La mise à jour est terminée.",
        "La actualización ha terminado."),
    "MSG_UPDATE_NOTVERIFIED": (
        "The update could not be verified: its list of files is not signed with the publisher's key. Nothing will be installed.",
        "Die Aktualisierung konnte nicht geprüft werden: Ihre Dateiliste ist nicht mit dem Schlüssel des Herausgebers signiert. Es wird nichts installiert.",
        "La mise à jour n'a pas pu être vérifiée : sa liste de fichiers n'est pas signée avec la clé de l'éditeur. Rien ne sera installé.",
        "No se ha podido verificar la actualización: su lista de archivos no está firmada con la clave del editor. No se instalará nada."),
    "MSG_UPDATE_SIGNED": (
        "Signed by the publisher.",
        "Vom Herausgeber signiert.",
        "Signée par l'éditeur.",
        "Firmada por el editor."),
    "MSG_UPDATE_UNSIGNED": (
        "Not signed.",
        "Nicht signiert.",
        "Non signée.",
        "Sin firma."),
    "MSG_UPDATE_SIGNATURE_FAILED": (
        "Signature not valid.",
        "Signatur ungültig.",
        "Signature non valide.",
        "Firma no válida."),
    "MSG_UPDATE_NOT_ENCRYPTED": (
        "Connection not encrypted.",
        "Verbindung nicht verschlüsselt.",
        "Connexion non chiffrée.",
        "Conexión no cifrada."),
    "Color Palette": ("Color Palette", "Farbpalette", "Palette de couleurs", "Paleta de colores"),
    "Color Code": ("Color Code", "Farbcode", "Code couleur", "Código de color"),
    "Pivot": ("Pivot", "Stützpunkt", "Pivot", "Punto de apoyo"),
}
